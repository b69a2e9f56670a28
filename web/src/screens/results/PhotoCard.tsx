import { File } from 'lucide-react';
import { memo } from 'react';
import { useTranslation } from 'react-i18next';
import type { PhotoRecord } from '../../bridge/records';
import { Checkbox } from '../../components/controls';
import { formatDateTime, formatSize } from '../../utils/format';
import { cardSizes, type CardSize } from './layout';
import { shownText } from '../../utils/pathText';

export interface PhotoCardProps {
  file: PhotoRecord;
  size: CardSize;
  selected: boolean;
  /** A delete runs: the tick shows the mark and takes no change. */
  locked?: boolean;
  onToggle: (id: string) => void;
  onSelect: (id: string) => void;
}

/** The first rule that applies: marked, best photo, selected, plain. The outer size never changes. */
export function cardFrame(file: PhotoRecord, selected: boolean): string {
  if (file.marked) return 'border-4 border-red-500';
  if (file.isBest) return 'border-4 border-green-500';
  return selected ? 'border-2 p-[2px] border-accent' : 'border-2 p-[2px] border-border';
}

export const PhotoCard = memo(function PhotoCard({ file, size, selected, locked = false, onToggle, onSelect }: PhotoCardProps) {
  const { t } = useTranslation();
  const { width, height, picture } = cardSizes[size];
  return (
    <div
      data-testid="photo-card"
      data-id={file.id}
      aria-selected={selected}
      className={`flex shrink-0 cursor-pointer flex-col overflow-hidden rounded-md bg-surface ${cardFrame(file, selected)}`}
      style={{ width, height }}
      onClick={() => onSelect(file.id)}
    >
      <div className="relative w-full shrink-0 overflow-hidden rounded-sm bg-background" style={{ height: picture }}>
        {file.thumbUrl ? (
          <img src={file.thumbUrl} alt="" draggable={false} loading="lazy" decoding="async" className="h-full w-full object-cover" />
        ) : (
          <div className="flex h-full w-full items-center justify-center">
            <File aria-hidden data-testid="no-thumbnail" className="h-8 w-8 text-text-muted" strokeWidth={1.5} />
          </div>
        )}
        <div className="absolute top-1 left-1 flex rounded-sm bg-white/80 p-0.5">
          <Checkbox checked={file.marked} onChange={() => onToggle(file.id)} disabled={locked} stopPropagation tone="danger" ariaLabel={shownText(file.name)} />
        </div>
        {file.isBest && (
          <span className="absolute top-1 right-1 rounded-sm bg-green-500 px-1.5 py-px text-[10px] font-semibold text-white">
            {t('results.keep')}
          </span>
        )}
      </div>
      <div className="flex min-w-0 flex-1 flex-col justify-center px-1">
        <p className="truncate text-xs font-medium rtl:text-right" title={shownText(file.name)} dir="auto">
          {shownText(file.name)}
        </p>
        {size === 'large' && (
          <p className="truncate text-[10px] text-text-muted rtl:text-right" dir="ltr">
            {formatDateTime(file.mtime)} · {formatSize(file.size)}
          </p>
        )}
      </div>
    </div>
  );
});

import { memo } from 'react';
import { useTranslation } from 'react-i18next';
import type { PhotoRecord } from '../../bridge/records';
import { Checkbox } from '../../components/controls';
import { cannotBeRead } from '../../stores/blurry';
import { formatDateTime, formatResolution, formatSize } from '../../utils/format';
import { shownText } from '../../utils/pathText';

/** Every row has the same height, so that the list can draw only the rows in view. */
export const blurryRowHeight = 76;

export interface BlurryRowProps {
  file: PhotoRecord;
  selected: boolean;
  /** A delete runs: the tick shows the mark and takes no change. */
  locked?: boolean;
  onToggleMark: (id: string) => void;
  onSelect: (id: string) => void;
}

function frameOf(file: PhotoRecord, selected: boolean): string {
  // The thicker frame takes its extra width from the padding: the contents never move.
  if (file.marked) return 'border-4 border-red-500 px-2.5';
  if (selected) return 'border-2 border-accent px-3';
  return 'border-2 border-transparent px-3 hover:bg-gray-50';
}

export const BlurryRow = memo(function BlurryRow({ file, selected, locked = false, onToggleMark, onSelect }: BlurryRowProps) {
  const { t } = useTranslation();
  return (
    <div
      data-testid="blurry-row"
      data-id={file.id}
      aria-selected={selected}
      className={`flex h-full cursor-pointer items-center gap-3 ${frameOf(file, selected)}`}
      onClick={() => onSelect(file.id)}
    >
      <Checkbox
        checked={file.marked}
        onChange={() => onToggleMark(file.id)}
        disabled={locked}
        stopPropagation
        tone="danger"
        ariaLabel={shownText(file.name)}
      />
      <div className="h-14 w-14 shrink-0 overflow-hidden rounded-md bg-background">
        {file.thumbUrl && <img src={file.thumbUrl} alt="" loading="lazy" className="h-full w-full object-cover" />}
      </div>
      <div className="min-w-0 flex-1">
        <div className="truncate text-sm font-medium rtl:text-right" title={shownText(file.path)} dir="auto">
          {shownText(file.name)}
        </div>
        {/* Resolution, size and date read left to right on a right-to-left page too. */}
        <div className="truncate text-xs text-text-muted rtl:text-right" dir="ltr">
          {formatResolution(file.width, file.height)} · {formatSize(file.size)} · {formatDateTime(file.mtime)}
        </div>
      </div>
      {cannotBeRead(file) ? (
        <span data-testid="blur-score" className="shrink-0 rounded bg-gray-100 px-2 py-0.5 text-xs font-semibold text-gray-700">
          {t('blurry.unreadable')}
        </span>
      ) : (
        <span data-testid="blur-score" className="shrink-0 rounded bg-amber-100 px-2 py-0.5 text-xs font-semibold text-amber-800">
          {Math.round(file.blurScore ?? 0)}
        </span>
      )}
    </div>
  );
});

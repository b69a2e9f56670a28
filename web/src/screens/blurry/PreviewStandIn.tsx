import { useTranslation } from 'react-i18next';
import type { PhotoRecord } from '../../bridge/records';

/** Holds the preview column's place until the shared preview panel is merged in. */
export function PreviewStandIn({ file }: { file: PhotoRecord | null }) {
  const { t } = useTranslation();
  return (
    <aside className="flex w-[300px] shrink-0 flex-col gap-3 overflow-y-auto border-l border-border bg-surface p-4">
      <h2 className="text-sm font-semibold">{t('results.preview')}</h2>
      <div className="flex aspect-[4/3] items-center justify-center overflow-hidden rounded-md border border-border bg-background">
        {file?.thumbUrl ? (
          <img src={file.thumbUrl} alt="" className="h-full w-full object-contain" />
        ) : (
          !file && <span className="text-sm text-text-muted">{t('results.noSelection')}</span>
        )}
      </div>
      {file && <div className="truncate text-sm" title={file.path}>{file.name}</div>}
    </aside>
  );
}

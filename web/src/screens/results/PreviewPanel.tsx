import { File } from 'lucide-react';
import { useCallback, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { FileScope, PhotoRecord } from '../../bridge/records';
import { useResults } from '../../stores/results';
import { scopeKey } from '../../utils/format';
import { EnlargedPreview } from './EnlargedPreview';
import { metadataRows } from './texts';
import { shownText } from '../../utils/pathText';

/** Values that read left to right on a right-to-left page too; a name keeps its own direction. */
const ltrRows = new Set(['metaFileSize', 'metaFileCreated', 'metaFileModified', 'metaFolderName', 'metaImageSize', 'metaDateTaken']);

export interface PreviewPanelProps {
  /** The file to show; without it, the results store's selected file. */
  file?: PhotoRecord | null;
  /** The wording and the photo rows; without it, the scope of the last duplicate scan. */
  scope?: FileScope;
}

/** The selected file's picture and metadata, in a column of its own on the right. */
export function PreviewPanel({ file: givenFile, scope: givenScope }: PreviewPanelProps) {
  const { t } = useTranslation();
  const selected = useResults((state) => (givenFile === undefined ? state.getSelectedFile() : null));
  const scannedScope = useResults((state) => state.scannedScope);
  const file = givenFile === undefined ? selected : givenFile;
  const scope = givenScope ?? scannedScope;
  const [enlarged, setEnlarged] = useState(false);
  const close = useCallback(() => setEnlarged(false), []);
  const noSelection = <p className="py-6 text-center text-sm text-text-muted">{t(scopeKey('results.noSelection', scope))}</p>;

  return (
    <aside
      data-testid="preview-panel"
      className="flex w-[300px] shrink-0 flex-col gap-3 overflow-y-auto border-l bg-surface p-4"
    >
      <h2 className="text-sm font-semibold">{t('results.preview')}</h2>
      <div
        data-testid="preview-box"
        className={`flex aspect-[4/3] w-full shrink-0 items-center justify-center overflow-hidden rounded-lg border bg-background ${
          file?.thumbUrl ? 'cursor-zoom-in' : ''
        }`}
        title={file?.thumbUrl ? t('results.clickToEnlarge') : undefined}
        onClick={file?.thumbUrl ? () => setEnlarged(true) : undefined}
      >
        {!file ? (
          noSelection
        ) : file.thumbUrl ? (
          <img src={file.thumbUrl} alt={shownText(file.name)} className="h-full w-full object-contain" />
        ) : (
          <File aria-hidden data-testid="no-thumbnail" className="h-16 w-16 text-text-muted" strokeWidth={1.25} />
        )}
      </div>
      <h2 className="text-sm font-semibold">{t('results.metadata')}</h2>
      {file ? (
        <dl className="flex flex-col text-xs">
          {metadataRows(t, file, scope).map((row) => (
            <div key={row.key} className="flex items-baseline justify-between gap-3 border-b py-1.5 last:border-b-0">
              <dt className="shrink-0 text-text-muted">{row.label}</dt>
              <dd className="min-w-0 truncate text-right" title={row.value} dir={ltrRows.has(row.key) ? 'ltr' : 'auto'}>
                {row.value}
              </dd>
            </div>
          ))}
        </dl>
      ) : (
        noSelection
      )}
      {enlarged && file?.thumbUrl && <EnlargedPreview file={file} onClose={close} />}
    </aside>
  );
}

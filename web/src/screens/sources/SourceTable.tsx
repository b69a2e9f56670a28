import { File, FileImage, Folder, Trash2 } from 'lucide-react';
import { memo, useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import { Checkbox } from '../../components/controls';
import { WindowedRows } from '../../components/WindowedRows';
import { useSources, type SourceFile, type SourceFolder } from '../../stores/sources';
import { formatSize, isPhotoScope, scopeKey } from '../../utils/format';
import { shownText } from '../../utils/pathText';

const rowHeight = 36;

function RemoveButton({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      onClick={onClick}
      className="rounded p-1 text-text-muted transition-colors hover:text-red-500"
    >
      <Trash2 aria-hidden className="h-4 w-4" />
    </button>
  );
}

interface RowTexts {
  includeSubFolder: string;
  remove: string;
  typeFolder: string;
  typeFile: string;
}

// Rows are drawn again only when their own entry or the texts change: a scroll of a long list
// then draws just the rows that come into view.
const FolderRow = memo(function FolderRow({ folder, texts }: { folder: SourceFolder; texts: RowTexts }) {
  const actions = useSources.getState();
  return (
    <tr style={{ height: rowHeight }} className="border-t border-border">
      <td className="px-3">
        <Checkbox checked={folder.enabled} onChange={() => actions.toggleFolderEnabled(folder.path)} ariaLabel={shownText(folder.path)} />
      </td>
      <td className="px-2" title={shownText(folder.path)}>
        <div className="flex min-w-0 items-center gap-2">
          <Folder aria-hidden className="h-4 w-4 shrink-0 text-accent" />
          <span className="path-cut min-w-0 flex-1">
            <bdi dir="ltr">{shownText(folder.path)}</bdi>
          </span>
        </div>
      </td>
      <td className="px-2 text-text-muted">{texts.typeFolder}</td>
      <td className="px-2 text-text-muted">—</td>
      <td className="px-2">
        <Checkbox
          label={texts.includeSubFolder}
          checked={folder.includeSubfolders}
          onChange={() => actions.toggleFolderSubfolders(folder.path)}
        />
      </td>
      <td className="px-2 text-right">
        <RemoveButton label={texts.remove} onClick={() => actions.removeFolder(folder.path)} />
      </td>
    </tr>
  );
});

const FileRow = memo(function FileRow({ file, photo, texts }: { file: SourceFile; photo: boolean; texts: RowTexts }) {
  const actions = useSources.getState();
  const FileIcon = photo ? FileImage : File;
  return (
    <tr style={{ height: rowHeight }} className="border-t border-border">
      <td className="px-3">
        <Checkbox checked={file.enabled} onChange={() => actions.toggleFileEnabled(file.path)} ariaLabel={shownText(file.path)} />
      </td>
      <td className="px-2" title={shownText(file.path)}>
        <div className="flex min-w-0 items-center gap-2">
          <FileIcon aria-hidden className="h-4 w-4 shrink-0 text-text-muted" />
          {/* A name keeps its own direction (a Latin name reads left to right on an Arabic page too),
              while its box keeps the page's, so that it stands beside its icon. */}
          <span className="min-w-0 flex-1 truncate">
            <bdi>{shownText(file.name)}</bdi>
          </span>
        </div>
      </td>
      <td className="px-2 text-text-muted">{texts.typeFile}</td>
      <td className="px-2 text-text-muted">
        <bdi dir="ltr">{formatSize(file.size)}</bdi>
      </td>
      <td />
      <td className="px-2 text-right">
        <RemoveButton label={texts.remove} onClick={() => actions.removeFile(file.path)} />
      </td>
    </tr>
  );
});

/** The listed folders, then the listed files; names from the disk are shown as text. */
export function SourceTable({ highlight }: { highlight: boolean }) {
  const { t } = useTranslation();
  const folders = useSources((state) => state.folders);
  const files = useSources((state) => state.files);
  const fileScope = useSources((state) => state.settings.fileScope);
  const actions = useSources.getState();
  const photo = isPhotoScope(fileScope);
  const allSubfolders = folders.every((folder) => folder.includeSubfolders);
  const includeSubFolder = t('sources.includeSubFolder');
  const remove = t('sources.removeRow');
  const typeFolder = t('sources.typeFolder');
  const typeFile = t(scopeKey('sources.typePhoto', fileScope));
  const texts = useMemo(
    () => ({ includeSubFolder, remove, typeFolder, typeFile }),
    [includeSubFolder, remove, typeFolder, typeFile],
  );

  const renderRow = (index: number) => {
    if (index < folders.length) {
      const folder = folders[index]!;
      return <FolderRow key={`d:${folder.path}`} folder={folder} texts={texts} />;
    }
    const file = files[index - folders.length]!;
    return <FileRow key={`f:${file.path}`} file={file} photo={photo} texts={texts} />;
  };

  return (
    <div
      data-testid="source-table"
      className={`flex min-h-0 flex-1 flex-col overflow-hidden rounded-xl border ${
        highlight ? 'border-dashed border-accent bg-blue-50' : 'border-border bg-surface'
      }`}
    >
      <div className="flex items-center gap-3 border-b border-border px-3 py-2">
        {/* A sentence: it wraps rather than lose its end in a narrow window or a long language. */}
        <h2 className="min-w-0 flex-1 text-sm font-semibold">{t('sources.listTitle')}</h2>
        {folders.length > 0 && (
          <Checkbox label={includeSubFolder} checked={allSubfolders} onChange={(value) => actions.setAllSubfolders(value)} />
        )}
        <RemoveButton label={t('sources.clearAll')} onClick={actions.clearAll} />
      </div>
      <WindowedRows
        count={folders.length + files.length}
        rowHeight={rowHeight}
        columns={6}
        renderRow={renderRow}
        header={
          <>
            <colgroup>
              <col className="w-10" />
              <col />
              <col className="w-24" />
              <col className="w-24" />
              <col className="w-44" />
              <col className="w-12" />
            </colgroup>
            <thead className="sticky top-0 z-10 bg-surface text-left text-xs font-medium text-text-muted">
              <tr className="h-8">
                <th />
                <th className="px-2">{t('sources.colName')}</th>
                <th className="px-2">{t('sources.colType')}</th>
                <th className="px-2">{t('sources.colSize')}</th>
                <th />
                <th />
              </tr>
            </thead>
          </>
        }
      />
    </div>
  );
}

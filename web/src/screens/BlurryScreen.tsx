import { AlertTriangle, ArrowLeft, Images, Square, SquareCheckBig } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { RangeSlider } from '../components/controls';
import { DeleteDialog, DeleteNoticeBar, DeleteRunningLine, useDeleteDialog } from '../components/delete';
import { useBlurry, sliderMaximum, sliderValue, visibleFiles } from '../stores/blurry';
import { useDeleteRun } from '../stores/deleteRun';
import { useNavigation } from '../stores/navigation';
import { appTitle } from '../utils/format';
import { BlurryList } from './blurry/BlurryList';
import { PreviewPanel } from './results/PreviewPanel';

export function BlurryScreen() {
  const { t } = useTranslation();
  const files = useBlurry((state) => state.files);
  const threshold = useBlurry((state) => state.threshold);
  const scanning = useBlurry((state) => state.scanning);
  const deleting = useDeleteRun((state) => state.running);
  // The marks a running delete of this screen was sent stay as they are until it ends.
  const locked = useBlurry((state) => state.deleting);
  const deleteNotice = useBlurry((state) => state.deleteNotice);
  const selectedFileId = useBlurry((state) => state.selectedFileId);
  const actions = useBlurry.getState();
  const dialog = useDeleteDialog(actions);

  const shown = visibleFiles(files, threshold);
  // Hidden files count too: the threshold only narrows what is shown.
  const markedCount = files.reduce((count, file) => count + (file.marked ? 1 : 0), 0);
  const maximum = sliderMaximum(files);
  const value = sliderValue(threshold, files);
  // The selection may be hidden by the threshold and is still previewed.
  const selectedFile = files.find((file) => file.id === selectedFileId) ?? null;

  const back = () => {
    if (useBlurry.getState().scanning) useBlurry.getState().cancelScan();
    useNavigation.getState().goToSources();
  };

  let listArea;
  if (scanning) listArea = <div className="empty-state">{t('sources.scanning')}</div>;
  else if (shown.length === 0) listArea = <div className="empty-state">{t('blurry.empty')}</div>;
  else
    listArea = (
      <BlurryList
        files={shown}
        selectedFileId={selectedFileId}
        locked={locked}
        onToggleMark={actions.toggleMark}
        onSelect={actions.selectFile}
      />
    );

  return (
    <section aria-label={t('blurry.title')} className="flex min-h-0 flex-1 flex-col">
      <header className="flex shrink-0 items-center gap-2 border-b border-border bg-surface px-4 py-3">
        <Images aria-hidden className="h-5 w-5 text-accent" />
        <h1 className="text-base font-semibold">{appTitle(t)}</h1>
        <span className="text-base text-text-muted">· {t('blurry.title')}</span>
      </header>

      <div className="flex shrink-0 flex-wrap items-center gap-2 border-b border-border bg-surface px-4 py-2">
        <button type="button" className="btn-secondary" disabled={locked} onClick={actions.markAllVisible}>
          <SquareCheckBig aria-hidden className="h-4 w-4" />
          {t('blurry.markAll')}
        </button>
        <button type="button" className="btn-secondary" disabled={locked} onClick={actions.unmarkAll}>
          <Square aria-hidden className="h-4 w-4" />
          {t('results.unmarkAll')}
        </button>
        <div className="ms-auto w-[14rem]">
          <RangeSlider
            min={0}
            max={maximum}
            step={1}
            value={value}
            onChange={actions.setThreshold}
            caption={`${t('blurry.threshold')}: ${value}`}
            leftLabel={t('blurry.blurrier')}
            rightLabel={t('blurry.sharper')}
            ariaLabel={t('blurry.threshold')}
          />
        </div>
      </div>

      <div className="flex shrink-0 items-center gap-2 bg-amber-50 px-4 py-2 text-sm">
        <AlertTriangle aria-hidden className="h-4 w-4 text-amber-700" />
        <span className="font-medium text-amber-700">{t('blurry.found', { count: shown.length })}</span>
        <button
          type="button"
          className="btn-link ms-auto disabled:cursor-not-allowed disabled:opacity-50 disabled:no-underline"
          disabled={markedCount === 0 || deleting}
          onClick={dialog.openDeleteDialog}
        >
          {t('results.deleteMarked')}
        </button>
      </div>

      <DeleteNoticeBar notice={deleteNotice} onDismiss={actions.dismissDeleteNotice} />

      <div className="flex min-h-0 flex-1">
        <main className="flex min-h-0 min-w-0 flex-1 flex-col">{listArea}</main>
        <PreviewPanel file={selectedFile} scope="photos" />
      </div>

      <footer className="flex shrink-0 items-center gap-2 border-t border-border bg-surface px-4 py-2">
        <button type="button" className="btn-secondary" onClick={back}>
          <ArrowLeft aria-hidden className="h-4 w-4" />
          {t('results.back')}
        </button>
        <DeleteRunningLine />
        <button
          type="button"
          className="btn-primary ms-auto"
          disabled={markedCount === 0 || deleting}
          onClick={dialog.openDeleteDialog}
        >
          {t('results.deleteMarked')}
          {markedCount > 0 && ` (${markedCount})`}
        </button>
      </footer>

      <DeleteDialog
        dialog={dialog}
        title={t('results.confirmTitle')}
        body={(count) => t('blurry.confirmBody', { count })}
      />
    </section>
  );
}

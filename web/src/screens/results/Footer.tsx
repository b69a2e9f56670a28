import type { MouseEventHandler } from 'react';
import { ArrowLeft, LoaderCircle, OctagonX } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { DeleteRunningLine } from '../../components/delete/DeleteRunningLine';
import { useDeleteRun } from '../../stores/deleteRun';
import { useNavigation } from '../../stores/navigation';
import { useResults } from '../../stores/results';
import { statusText } from './texts';

export function Footer({ onDelete }: { onDelete: MouseEventHandler<HTMLButtonElement> }) {
  const { t } = useTranslation();
  const scanning = useResults((state) => state.scanning);
  const stopped = useResults((state) => state.stopped);
  const progress = useResults((state) => state.progress);
  const scope = useResults((state) => state.scannedScope);
  const deleting = useDeleteRun((state) => state.running);
  const marked = useResults((state) => state.markedCount());
  const { cancelScan } = useResults.getState();

  const back = () => {
    if (useResults.getState().scanning) cancelScan();
    useNavigation.getState().goToSources();
  };

  return (
    <footer className="flex shrink-0 items-center gap-3 border-t bg-surface px-4 py-3">
      <button type="button" className="btn-secondary" onClick={back}>
        <ArrowLeft aria-hidden className="h-4 w-4" />
        {t('results.back')}
      </button>
      {scanning && (
        <>
          <LoaderCircle aria-hidden data-testid="footer-busy" className="h-4 w-4 shrink-0 animate-spin text-accent" />
          <span data-testid="scan-status" className="min-w-0 truncate text-sm text-text-muted">
            {statusText(t, progress, scope)}
          </span>
          <button
            type="button"
            className="inline-flex shrink-0 items-center gap-2 rounded-md border border-red-300 px-3 py-2 text-sm font-medium text-red-600 transition-colors hover:bg-red-50"
            onClick={cancelScan}
          >
            <OctagonX aria-hidden className="h-4 w-4" />
            {t('results.stop')}
          </button>
        </>
      )}
      <DeleteRunningLine />
      {!scanning && stopped && (
        <span data-testid="scan-stopped" className="min-w-0 truncate text-sm text-text-muted">
          {t('results.stopped')}
        </span>
      )}
      <button
        type="button"
        data-testid="footer-delete"
        className="btn-primary ms-auto shrink-0"
        disabled={marked === 0 || deleting}
        onClick={onDelete}
      >
        {marked > 0 ? `${t('results.deleteMarked')} (${marked})` : t('results.deleteMarked')}
      </button>
    </footer>
  );
}

import { LoaderCircle } from 'lucide-react';
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { useDeleteRun, watchDeleteProgress } from '../../stores/deleteRun';

/**
 * Shown on either screen while the page's one delete runs, whichever screen started it, with how
 * many of its files are done once the back end has told.
 */
export function DeleteRunningLine() {
  const { t } = useTranslation();
  const running = useDeleteRun((state) => state.running);
  const progress = useDeleteRun((state) => state.progress);
  useEffect(() => watchDeleteProgress(), []);
  if (!running) return null;
  return (
    <span role="status" data-testid="delete-running" className="flex min-w-0 items-center gap-2 text-sm text-text-muted">
      <LoaderCircle aria-hidden className="h-4 w-4 shrink-0 animate-spin text-accent" />
      <span className="truncate">
        {progress
          ? t('results.deleteRunningCount', { handled: progress.handled, total: progress.total })
          : t('results.deleteRunning')}
      </span>
    </span>
  );
}

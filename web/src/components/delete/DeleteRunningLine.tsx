import { LoaderCircle } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useDeleteRun } from '../../stores/deleteRun';

/** Shown on either screen while the page's one delete runs, whichever screen started it. */
export function DeleteRunningLine() {
  const { t } = useTranslation();
  const running = useDeleteRun((state) => state.running);
  if (!running) return null;
  return (
    <span role="status" data-testid="delete-running" className="flex min-w-0 items-center gap-2 text-sm text-text-muted">
      <LoaderCircle aria-hidden className="h-4 w-4 shrink-0 animate-spin text-accent" />
      <span className="truncate">{t('results.deleteRunning')}</span>
    </span>
  );
}

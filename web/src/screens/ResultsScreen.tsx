import { Images } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { DeleteDialog, DeleteNoticeBar, useDeleteDialog } from '../components/delete';
import { useResults } from '../stores/results';
import { appTitle, scopeKey } from '../utils/format';
import { Footer } from './results/Footer';
import { GroupsArea } from './results/GroupsArea';
import { PreviewPanel } from './results/PreviewPanel';
import { SummaryBar } from './results/SummaryBar';
import { Toolbar } from './results/Toolbar';

/** The groups of the duplicate scan, their marks, the preview and the delete. */
export function ResultsScreen() {
  const { t } = useTranslation();
  const scope = useResults((state) => state.scannedScope);
  const notice = useResults((state) => state.deleteNotice);
  const store = useResults.getState();
  const dialog = useDeleteDialog(store);

  return (
    <section aria-label={appTitle(t)} className="flex min-h-0 flex-1 flex-col">
      <header className="flex shrink-0 items-center gap-2 border-b bg-surface px-4 py-3">
        <Images aria-hidden className="h-5 w-5 text-accent" />
        <h1 className="font-semibold">{appTitle(t)}</h1>
      </header>
      <Toolbar />
      <SummaryBar onDelete={dialog.openDeleteDialog} />
      <DeleteNoticeBar notice={notice} onDismiss={store.dismissDeleteNotice} />
      <div className="flex min-h-0 flex-1">
        <GroupsArea />
        <PreviewPanel />
      </div>
      <Footer onDelete={dialog.openDeleteDialog} />
      <DeleteDialog
        dialog={dialog}
        title={t(scopeKey('results.confirmTitle', scope))}
        body={(count) => t(scopeKey('results.confirmBody', scope), { count })}
      />
    </section>
  );
}

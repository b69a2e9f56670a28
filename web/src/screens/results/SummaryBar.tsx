import type { MouseEventHandler } from 'react';
import { TriangleAlert } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useDeleteRun } from '../../stores/deleteRun';
import { useResults } from '../../stores/results';
import { ltrValue } from '../../utils/bidi';
import { formatMegabytes, scopeKey } from '../../utils/format';

export function SummaryBar({ onDelete }: { onDelete: MouseEventHandler<HTMLButtonElement> }) {
  const { t, i18n } = useTranslation();
  const scope = useResults((state) => state.scannedScope);
  const duplicateCount = useResults((state) => state.result?.totalDuplicates ?? 0);
  const space = useResults((state) => state.result?.spaceToSaveBytes ?? 0);
  const marked = useResults((state) => state.markedCount());
  const deleting = useDeleteRun((state) => state.running);
  return (
    <div className="flex shrink-0 flex-wrap items-center gap-x-6 gap-y-1 border-b bg-amber-50 px-4 py-2 text-sm">
      <span className="flex items-center gap-2 font-medium text-amber-700">
        <TriangleAlert aria-hidden className="h-4 w-4" />
        {t(scopeKey('results.duplicatesFound', scope), { count: duplicateCount })}
      </span>
      <span className="font-medium">{t('results.spaceToSave', { size: ltrValue(formatMegabytes(space), i18n.language) })}</span>
      <button
        type="button"
        data-testid="summary-delete"
        className="btn-link ms-auto disabled:cursor-not-allowed disabled:no-underline disabled:opacity-50"
        disabled={marked === 0 || deleting}
        onClick={onDelete}
      >
        {t('results.deleteMarked')}
      </button>
    </div>
  );
}

import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { ltrValue } from '../../utils/bidi';
import type { DeleteDialogState } from './useDeleteDialog';
import { shownText } from '../../utils/pathText';

export interface DeleteDialogProps {
  dialog: DeleteDialogState;
  title: ReactNode;
  /** The count of marked files in words, as the screen words it. */
  body: ReactNode;
}

/** Confirms a delete. Only its two buttons close it: the backdrop and the keys do nothing. */
export function DeleteDialog({ dialog, title, body }: DeleteDialogProps) {
  const { t, i18n } = useTranslation();
  if (!dialog.open) return null;
  const permanentCount = dialog.preview?.permanentCount ?? 0;
  return (
    <div className="fixed inset-0 z-40 flex items-center justify-center bg-black/40">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="delete-dialog-title"
        className="flex w-[26rem] max-w-[calc(100vw-2rem)] flex-col gap-3 rounded-lg bg-surface p-5 shadow-xl"
      >
        <h2 id="delete-dialog-title" className="text-base font-semibold">
          {title}
        </h2>
        <p className="text-sm">{body}</p>
        {permanentCount > 0 && (
          <p className="text-sm font-medium text-red-600" data-testid="delete-network-line">
            {t('results.confirmNetwork', {
              count: permanentCount,
              volumes: ltrValue(shownText(dialog.preview!.permanentVolumes.join(', ')), i18n.language),
            })}
          </p>
        )}
        <div className="mt-2 flex justify-end gap-2">
          <button type="button" className="btn-secondary" onClick={dialog.cancel}>
            {t('common.cancel')}
          </button>
          <button type="button" className="btn-danger" onClick={() => void dialog.confirm()}>
            {t('results.confirmDelete')}
          </button>
        </div>
      </div>
    </div>
  );
}

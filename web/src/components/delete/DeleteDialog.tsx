import { LoaderCircle } from 'lucide-react';
import { useLayoutEffect, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { ltrValue } from '../../utils/bidi';
import { useDeleteRun } from '../../stores/deleteRun';
import type { DeleteDialogState } from './useDeleteDialog';
import { shownText } from '../../utils/pathText';

export interface DeleteDialogProps {
  dialog: DeleteDialogState;
  title: ReactNode;
  /** The count of the dialog's files in words, as the screen words it. */
  body: (count: number) => ReactNode;
}

/**
 * Confirms a delete. Only its two buttons close it: the backdrop and the keys do nothing. Delete
 * waits for the preview: a file on a network drive goes for good, and the user is told so first.
 * Files on a volume that gave the preview no answer are counted apart: the delete leaves them.
 */
export function DeleteDialog({ dialog, ...rest }: DeleteDialogProps) {
  if (!dialog.open) return null;
  return createPortal(<OpenDialog dialog={dialog} {...rest} />, document.body);
}

const focusable = 'button:not([disabled]), [href], input:not([disabled]), [tabindex]:not([tabindex="-1"])';

/**
 * Holds the keyboard while it is shown: everything else on the page is inert, Tab and Shift+Tab go
 * round its own controls, and the focus goes back to the opener when it closes.
 */
function OpenDialog({ dialog, title, body }: DeleteDialogProps) {
  const { t, i18n } = useTranslation();
  const layer = useRef<HTMLDivElement>(null);
  const cancel = useRef<HTMLButtonElement>(null);
  const opener = dialog.opener;
  const deleting = useDeleteRun((state) => state.running);

  useLayoutEffect(() => {
    const own = layer.current!;
    // Only what this dialog made inert is given back.
    const made: Element[] = [];
    for (const element of Array.from(document.body.children))
      if (element !== own && !element.hasAttribute('inert')) {
        element.setAttribute('inert', '');
        made.push(element);
      }
    cancel.current?.focus();

    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Tab') return;
      const controls = Array.from(own.querySelectorAll<HTMLElement>(focusable));
      if (controls.length === 0) return;
      event.preventDefault();
      const at = controls.indexOf(document.activeElement as HTMLElement);
      const step = event.shiftKey ? -1 : 1;
      const next = at < 0 ? (event.shiftKey ? controls.length - 1 : 0) : (at + step + controls.length) % controls.length;
      controls[next]!.focus();
    };
    // Focus that still finds its way out, a click on the page's margin say, is brought back.
    const onFocus = (event: FocusEvent) => {
      if (!own.contains(event.target as Node)) cancel.current?.focus();
    };
    document.addEventListener('keydown', onKey, true);
    document.addEventListener('focusin', onFocus);
    return () => {
      document.removeEventListener('keydown', onKey, true);
      document.removeEventListener('focusin', onFocus);
      for (const element of made) element.removeAttribute('inert');
      opener?.focus();
    };
  }, [opener]);

  const checking = dialog.preview === null;
  const permanentCount = dialog.preview?.permanentCount ?? 0;
  const unansweredCount = dialog.preview?.unansweredCount ?? 0;
  return (
    <div ref={layer} className="fixed inset-0 z-40 flex items-center justify-center bg-black/40">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="delete-dialog-title"
        className="flex w-[26rem] max-w-[calc(100vw-2rem)] flex-col gap-3 rounded-lg bg-surface p-5 shadow-xl"
      >
        <h2 id="delete-dialog-title" className="text-base font-semibold">
          {title}
        </h2>
        <p className="text-sm">{body(dialog.files.length)}</p>
        {permanentCount > 0 && (
          <p className="text-sm font-medium text-red-600" data-testid="delete-network-line">
            {t('results.confirmNetwork', {
              count: permanentCount,
              volumes: ltrValue(shownText(dialog.preview!.permanentVolumes.join(', ')), i18n.language),
            })}
          </p>
        )}
        {unansweredCount > 0 && (
          <p className="text-sm font-medium text-amber-700" data-testid="delete-unanswered-line">
            {t('results.confirmNoAnswer', {
              count: unansweredCount,
              volumes: ltrValue(shownText((dialog.preview!.unansweredVolumes ?? []).join(', ')), i18n.language),
            })}
          </p>
        )}
        {checking && (
          <p role="status" className="flex items-center gap-2 text-sm text-text-muted" data-testid="delete-preview-pending">
            <LoaderCircle aria-hidden className="h-4 w-4 shrink-0 animate-spin text-accent" />
            {t('results.confirmChecking')}
          </p>
        )}
        <div className="mt-2 flex justify-end gap-2">
          <button ref={cancel} type="button" className="btn-secondary" onClick={dialog.cancel}>
            {t('common.cancel')}
          </button>
          <button type="button" className="btn-danger" disabled={deleting || checking} onClick={() => void dialog.confirm()}>
            {t('results.confirmDelete')}
          </button>
        </div>
      </div>
    </div>
  );
}

import { AlertTriangle, X } from 'lucide-react';
import type { TFunction } from 'i18next';
import { useTranslation } from 'react-i18next';
import type { DeleteNotice } from '../../bridge/records';
import { shownText } from '../../utils/pathText';
import type { DeleteFailure } from '../../bridge/records';
import { refusalText } from './notice';

export interface NoticeLine {
  kind: 'missing' | 'refused' | 'permanent' | 'recycled';
  text: string;
  /** Shown after the text in lighter type: the first refusal's reason. */
  detail?: string;
}

/**
 * A refusal as the user reads it: by its code in the interface language, else the back end's
 * text as it came.
 */
export function reasonText(failure: DeleteFailure, t: TFunction): string {
  const text = refusalText(failure);
  if (!text) return shownText(failure.reason);
  const values = Object.fromEntries(Object.entries(text.values).map(([key, value]) => [key, shownText(value)]));
  // A file name is no translation: nothing in it is looked up.
  return t(text.key, { ...values, interpolation: { skipOnVariables: true } });
}

/** The notice's lines, in order, each only when it has something to say. */
export function deleteNoticeLines(notice: DeleteNotice, t: TFunction): NoticeLine[] {
  const lines: NoticeLine[] = [];
  if (notice.missing > 0) lines.push({ kind: 'missing', text: t('results.deleteMissing', { count: notice.missing }) });
  const firstFailure = notice.failed[0];
  if (firstFailure)
    lines.push({
      kind: 'refused',
      text: t('results.deleteFailed', { count: notice.failed.length }),
      detail: reasonText(firstFailure, t),
    });
  if (notice.permanent > 0)
    lines.push({ kind: 'permanent', text: t('results.deletePermanent', { count: notice.permanent }) });
  // Files deleted permanently count in `deleted` too.
  const recycled = notice.deleted - notice.permanent;
  if (recycled > 0) lines.push({ kind: 'recycled', text: t('results.deleteSucceeded', { count: recycled }) });
  return lines;
}

export interface DeleteNoticeBarProps {
  notice: DeleteNotice | null;
  onDismiss: () => void;
}

/** What a delete left to tell: missing, refused and permanently deleted files. */
export function DeleteNoticeBar({ notice, onDismiss }: DeleteNoticeBarProps) {
  const { t } = useTranslation();
  if (!notice) return null;
  return (
    <div
      role="status"
      data-testid="delete-notice"
      className="flex shrink-0 items-start gap-2 border-b border-amber-300 bg-amber-50 px-4 py-2 text-xs text-amber-900"
    >
      <AlertTriangle aria-hidden className="mt-px h-4 w-4 shrink-0" />
      <div className="flex min-w-0 flex-1 flex-col gap-0.5">
        {deleteNoticeLines(notice, t).map((line) => (
          <p key={line.kind} data-line={line.kind} className={`break-words ${line.kind === 'recycled' ? 'opacity-75' : ''}`}>
            {line.text}
            {line.detail !== undefined && <span className="opacity-75"> {line.detail}</span>}
          </p>
        ))}
      </div>
      <button
        type="button"
        aria-label={t('common.close')}
        className="shrink-0 rounded p-0.5 hover:bg-amber-100"
        onClick={onDismiss}
      >
        <X aria-hidden className="h-4 w-4" />
      </button>
    </div>
  );
}

import type { DeleteFailure, DeleteNotice } from '../../bridge/records';
import codeList from '../../bridge/refusalCodes.json';

/** The text of a rejection: the back end rejects with a plain text. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/** A delete command that failed as a whole shows as one refusal carrying its error. */
export function rejectedDeleteNotice(error: unknown): DeleteNotice {
  return { deleted: 0, missing: 0, permanent: 0, failed: [{ path: '', reason: errorText(error) }] };
}

/** The refusal codes of the back end: each has a text of its own in every interface language. */
export const refusalCodes: readonly string[] = codeList;

/**
 * Where the variable part of a refusal (the system's error, a file name) stands in the back end's
 * English text: between this lead-in and this ending. A reason of another form is shown whole in
 * that place.
 */
const detailForms: Readonly<Record<string, { key: 'detail' | 'name'; before: string; after: string }>> = {
  'cannot-compare': { key: 'detail', before: 'cannot compare the file with the scan: ', after: ' — not deleted' },
  'not-put-back': {
    key: 'name',
    before: 'moved aside while it was checked and could not be put back: it is now ',
    after: ' in its folder — not deleted',
  },
  'not-moved-aside': {
    key: 'detail',
    before: 'the file could not be moved aside in its folder, so no copy of it could be proved: ',
    after: ' — not deleted',
  },
  'trash-failed': { key: 'detail', before: 'Cannot move to trash: ', after: '' },
  'trash-entry-failed': {
    key: 'detail',
    before: "the Trash's record of the file could not be written: ",
    after: ' — not deleted',
  },
  'trash-move-failed': { key: 'detail', before: 'the file could not be moved into the Trash: ', after: ' — not deleted' },
  'left-in-trash': {
    key: 'name',
    before: 'moved into the Trash while it was checked and could not be put back, as its name is taken: it is now ',
    after: ' in the Trash — not deleted',
  },
  'remove-failed': { key: 'detail', before: '', after: '' },
};

/** The translation key of a refusal and the values of its placeholders; none for an unknown code. */
export function refusalText(failure: DeleteFailure): { key: string; values: Record<string, string> } | null {
  const code = failure.code;
  if (code === undefined || !refusalCodes.includes(code)) return null;
  const form = detailForms[code];
  const values: Record<string, string> = {};
  if (form) {
    const { reason } = failure;
    const framed =
      reason.startsWith(form.before) && reason.endsWith(form.after) && reason.length >= form.before.length + form.after.length;
    values[form.key] = framed ? reason.slice(form.before.length, reason.length - form.after.length) : reason;
  }
  return { key: `results.refusal.${code}`, values };
}

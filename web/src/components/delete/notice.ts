import type { DeleteNotice } from '../../bridge/records';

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

/**
 * The back end's own refusal reasons, by their exact text, with the key that words each in the
 * interface language. They stay English on the wire and in the log; any other reason is the
 * system's error text and is shown as it came.
 */
export const ownReasonKeys: ReadonlyMap<string, string> = new Map([
  ['file changed since the scan — not deleted', 'results.refusedChanged'],
  ["not in this scan's results — not deleted", 'results.refusedNotInScan'],
  ['the photo kept in this group is no longer on disk — not deleted', 'results.refusedKeeperGone'],
  ['the photo kept in this group has changed since the scan — not deleted', 'results.refusedKeeperChanged'],
  ['this volume has no Trash, so the file stayed where it is — not deleted', 'results.refusedNoTrash'],
]);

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

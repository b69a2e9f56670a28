import { create } from 'zustand';
import { onDeleteProgress } from '../bridge';
import type { DeleteProgress } from '../bridge/records';

// One delete at a time for the whole page. Both stores delete through the same command, and a
// second one sent while the first runs would work from lists the first has not yet cleaned up.
// `progress` is the back end's latest count for it; none until it told one.
export const useDeleteRun = create<{ running: boolean; progress: DeleteProgress | null }>()(() => ({
  running: false,
  progress: null,
}));

/** Takes the page's one delete: false, changing nothing, while another runs. */
export function claimDelete(): boolean {
  if (useDeleteRun.getState().running) return false;
  useDeleteRun.setState({ running: true, progress: null });
  return true;
}

export function releaseDelete(): void {
  useDeleteRun.setState({ running: false, progress: null });
}

/**
 * Follows the count of the delete that runs, for as long as the caller keeps it; returns the
 * function that stops following. A count heard while no delete runs is not the page's.
 */
export function watchDeleteProgress(): () => void {
  let stopped = false;
  let unlisten: (() => unknown) | null = null;
  onDeleteProgress((progress) => {
    if (!stopped && useDeleteRun.getState().running) useDeleteRun.setState({ progress });
  }).then(
    (remove) => {
      if (stopped) void remove();
      else unlisten = remove;
    },
    (error: unknown) => console.error('delete progress event failed', error),
  );
  return () => {
    stopped = true;
    void unlisten?.();
  };
}

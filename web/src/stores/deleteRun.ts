import { create } from 'zustand';

// One delete at a time for the whole page. Both stores delete through the same command, and a
// second one sent while the first runs would work from lists the first has not yet cleaned up.
export const useDeleteRun = create<{ running: boolean }>()(() => ({ running: false }));

/** Takes the page's one delete: false, changing nothing, while another runs. */
export function claimDelete(): boolean {
  if (useDeleteRun.getState().running) return false;
  useDeleteRun.setState({ running: true });
  return true;
}

export function releaseDelete(): void {
  useDeleteRun.setState({ running: false });
}

import { create } from 'zustand';
import { callDismissLeftAside, callLeftAside, onLeftAside } from '../bridge';
import type { LeftAsideFile } from '../bridge/records';
import { useDeleteRun } from './deleteRun';

/**
 * The files a delete could not put back under their own names, as the back end last told them.
 * The shell delivers answers and events in the order it sent them, so the latest word is the
 * whole truth.
 */
export const useLeftAside = create<{
  files: LeftAsideFile[];
  /** The file the user last tried to let go of, where the back end kept it, and why. */
  refused: { key: string; reason: string } | null;
}>()(() => ({ files: [], refused: null }));

const take = (files: LeftAsideFile[]) => useLeftAside.setState({ files });

/** Lets go of a file whose folder shows neither of its names; the back end looks once more first. */
export async function dismissLeftAside(key: string): Promise<void> {
  const answer = await callDismissLeftAside(key);
  if ('error' in answer) useLeftAside.setState({ refused: { key, reason: answer.error } });
  else useLeftAside.setState({ files: answer.files, refused: null });
}

/**
 * Follows the list for as long as the window lives: its event, and the command at the start and
 * after each delete ends. Returns the function that stops following it.
 */
export function watchLeftAside(): () => void {
  let stopped = false;
  let unlisten: (() => unknown) | null = null;
  const ask = () =>
    void callLeftAside().then((files) => {
      if (!stopped) take(files);
    });

  // A delete that ends may have left files aside, or a later start may have put them back.
  const unsubscribe = useDeleteRun.subscribe((state, before) => {
    if (before.running && !state.running) ask();
  });

  // Asked once the event is heard, so that no change falls between the answer and the first event.
  onLeftAside((files) => {
    if (!stopped) take(files);
  })
    .then(
      (remove) => {
        if (stopped) void remove();
        else unlisten = remove;
      },
      (error: unknown) => console.error('left aside event failed', error),
    )
    .finally(() => {
      if (!stopped) ask();
    });

  return () => {
    stopped = true;
    unsubscribe();
    void unlisten?.();
  };
}

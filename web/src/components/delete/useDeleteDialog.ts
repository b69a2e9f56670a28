import { useCallback, useRef, useState } from 'react';
import { callDeletePreview } from '../../bridge';
import type { DeletePreview, DeleteTarget } from '../../bridge/records';

/** What the dialog needs of a store that deletes marked files. */
export interface DeleteSource {
  markedCount: () => number;
  markedFiles: () => DeleteTarget[];
  deleteMarkedFiles: () => Promise<void>;
}

export interface DeleteDialogState {
  open: boolean;
  /** The delete preview of the latest opening; none until it has answered. */
  preview: DeletePreview | null;
  openDeleteDialog: () => void;
  cancel: () => void;
  confirm: () => Promise<void>;
}

/** The delete dialog's state, held by the screen and lost when the screen goes. */
export function useDeleteDialog(source: DeleteSource): DeleteDialogState {
  const [open, setOpen] = useState(false);
  const [preview, setPreview] = useState<DeletePreview | null>(null);
  const requests = useRef(0);
  const latest = useRef(source);
  latest.current = source;

  const openDeleteDialog = useCallback(() => {
    const store = latest.current;
    if (store.markedCount() === 0) return;
    const request = ++requests.current;
    setPreview(null);
    setOpen(true);
    void callDeletePreview(store.markedFiles()).then((answer) => {
      // Only the answer to the latest opening may show its network line.
      if (requests.current === request) setPreview(answer);
    });
  }, []);

  const cancel = useCallback(() => setOpen(false), []);

  const confirm = useCallback(async () => {
    setOpen(false);
    await latest.current.deleteMarkedFiles();
  }, []);

  return { open, preview, openDeleteDialog, cancel, confirm };
}

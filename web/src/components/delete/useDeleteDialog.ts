import { useCallback, useRef, useState, type SyntheticEvent } from 'react';
import { flushSync } from 'react-dom';
import { callDeletePreview } from '../../bridge';
import type { DeletePreview, DeleteTarget } from '../../bridge/records';
import { useDeleteRun } from '../../stores/deleteRun';

/** What the dialog needs of a store that deletes marked files. */
export interface DeleteSource {
  markedFiles: () => DeleteTarget[];
  deleteMarkedFiles: (files?: DeleteTarget[], scanId?: string | null) => Promise<void>;
  /** The back end's name of the scan the marked files come from. */
  currentScanId: () => string | null;
}

export interface DeleteDialogState {
  open: boolean;
  /**
   * The files marked when the dialog opened: the count it shows and the files Delete removes.
   * Groups that stream in behind it keep their marks for a later delete.
   */
  files: DeleteTarget[];
  /**
   * The delete preview of the latest opening; none until it has answered. Until then nobody knows
   * which files would go for good, and Delete does nothing.
   */
  preview: DeletePreview | null;
  /** The element that opened the dialog, which gets the focus back when it closes. */
  opener: HTMLElement | null;
  openDeleteDialog: (event?: SyntheticEvent) => void;
  cancel: () => void;
  confirm: () => Promise<void>;
}

/** The delete dialog's state, held by the screen and lost when the screen goes. */
export function useDeleteDialog(source: DeleteSource): DeleteDialogState {
  const [open, setOpen] = useState(false);
  const [files, setFiles] = useState<DeleteTarget[]>([]);
  const [preview, setPreview] = useState<DeletePreview | null>(null);
  const [opener, setOpener] = useState<HTMLElement | null>(null);
  const requests = useRef(0);
  // The answered preview as `confirm` sees it at once, before React renders it.
  const answered = useRef<DeletePreview | null>(null);
  const latest = useRef(source);
  latest.current = source;
  const shown = useRef<DeleteTarget[]>([]);
  const shownScan = useRef<string | null>(null);

  const openDeleteDialog = useCallback((event?: SyntheticEvent) => {
    // A delete that runs still has the marked files among them: they would be sent twice.
    if (useDeleteRun.getState().running) return;
    const marked = latest.current.markedFiles();
    if (marked.length === 0) return;
    const request = ++requests.current;
    // A button clicked with the pointer does not always take the focus.
    const from = event?.currentTarget instanceof HTMLElement ? event.currentTarget : document.activeElement;
    shown.current = marked;
    shownScan.current = latest.current.currentScanId();
    setFiles(marked);
    setOpener(from instanceof HTMLElement ? from : null);
    answered.current = null;
    setPreview(null);
    setOpen(true);
    const settle = (answer: DeletePreview) => {
      // Only the answer to the latest opening may show its network line, or let Delete work.
      if (requests.current !== request) return;
      answered.current = answer;
      setPreview(answer);
    };
    // The bridge answers a failed preview as no permanent deletion; a throw is counted the same.
    void callDeletePreview(marked).then(settle, () => settle({ permanentCount: 0, permanentVolumes: [] }));
  }, []);

  // Closed before anything else changes, so that the opener still takes the focus back: a delete
  // disables the footer's button.
  const close = useCallback(() => flushSync(() => setOpen(false)), []);

  const cancel = close;

  const confirm = useCallback(async () => {
    if (answered.current === null) return;
    close();
    await latest.current.deleteMarkedFiles(shown.current, shownScan.current);
  }, [close]);

  return { open, files, preview, opener, openDeleteDialog, cancel, confirm };
}

import { create } from 'zustand';
import { callCancelScan, callDeleteMarked, callScanBlurry, toDeleteNotice } from '../bridge';
import { errorText, rejectedDeleteNotice } from '../components/delete/notice';
import type { DeleteNotice, DeleteTarget, PhotoRecord, ScanParams } from '../bridge/records';
import { claimDelete, releaseDelete } from './deleteRun';
import { useScanHandover } from './scanHandover';
import { mintScanId } from './scanId';

export const defaultThreshold = 75;

/** The slider's range when there is nothing to measure. */
const emptySliderMaximum = 500;

export interface BlurryState {
  /** The last successful blurry scan's answer, blurriest first, minus the files deleted since. */
  files: PhotoRecord[];
  /** The back end's name of the scan whose files are shown; none before the first answer. */
  scanId: string | null;
  scanning: boolean;
  /** A delete from these files runs: their marks stay as they were sent until it ends. */
  deleting: boolean;
  deleteNotice: DeleteNotice | null;
  selectedFileId: string | null;
  /** A file is shown when its score is at most this. */
  threshold: number;

  runScan: (params: ScanParams) => Promise<void>;
  cancelScan: () => void;
  setThreshold: (threshold: number) => void;
  selectFile: (id: string) => void;
  toggleMark: (id: string) => void;
  markAllVisible: () => void;
  unmarkAll: () => void;
  /** Deletes `files` of the scan `scanId`, by default those marked now in the scan shown. */
  deleteMarkedFiles: (files?: DeleteTarget[], scanId?: string | null) => Promise<void>;
  dismissDeleteNotice: () => void;
  currentScanId: () => string | null;
  markedCount: () => number;
  markedFiles: () => DeleteTarget[];
}

// A photo that failed to decode scores 0; a score that arrived as null counts the same.
const scoreOf = (file: PhotoRecord) => file.blurScore ?? 0;

/**
 * The analysis failed: the record carries zeroed values. Such a photo is not known to be blurry,
 * and may be sound in a format that failed here.
 */
export function cannotBeRead(file: PhotoRecord): boolean {
  return file.width === 0 && file.height === 0;
}

export function isShown(file: PhotoRecord, threshold: number): boolean {
  return scoreOf(file) <= threshold;
}

export function visibleFiles(files: readonly PhotoRecord[], threshold: number): PhotoRecord[] {
  return files.filter((file) => isShown(file, threshold));
}

export function sliderMaximum(files: readonly PhotoRecord[]): number {
  if (files.length === 0) return emptySliderMaximum;
  let largest = 0;
  for (const file of files) largest = Math.max(largest, scoreOf(file));
  return Math.ceil(largest);
}

export function sliderValue(threshold: number, files: readonly PhotoRecord[]): number {
  return Math.min(threshold, sliderMaximum(files));
}

// Advanced at every start and every stop: an answer of an older number changes nothing.
let blurryGeneration = 0;

// Paths a delete removed since the current scan began: its answer may have been made before.
let removedPaths = new Set<string>();

const withoutPaths = (files: readonly PhotoRecord[], paths: ReadonlySet<string>) =>
  paths.size === 0 ? files.slice() : files.filter((file) => !paths.has(file.path));

export function currentBlurryGeneration(): number {
  return blurryGeneration;
}

export const useBlurry = create<BlurryState>()((set, get) => ({
  files: [],
  scanId: null,
  scanning: false,
  deleting: false,
  deleteNotice: null,
  selectedFileId: null,
  threshold: defaultThreshold,

  async runScan(params) {
    const generation = ++blurryGeneration;
    const scanId = mintScanId('blurry', generation);
    removedPaths = new Set();
    // The previous list, marks and selection stay until the answer replaces them; a notice of an
    // earlier delete goes, its results are on their way out.
    set({ scanning: true, deleteNotice: null });
    try {
      const files = withoutPaths(await callScanBlurry(params, scanId), removedPaths);
      if (generation !== blurryGeneration) return;
      set({ files, scanId, selectedFileId: files[0]?.id ?? null, scanning: false });
    } catch (error) {
      if (generation !== blurryGeneration) return;
      if (!errorText(error).toLowerCase().includes('cancel')) console.error('blurry scan failed', error);
      set({ scanning: false });
    }
  },

  cancelScan() {
    if (!get().scanning) return;
    blurryGeneration++;
    set({ scanning: false });
    void callCancelScan();
  },

  setThreshold: (threshold) => set({ threshold }),

  selectFile: (id) => set({ selectedFileId: id }),

  // While a delete runs the marks stay as they were sent: a mark changed then would show a file
  // kept that the delete is taking.
  toggleMark: (id) =>
    set((state) =>
      state.deleting
        ? state
        : { files: state.files.map((file) => (file.id === id ? { ...file, marked: !file.marked } : file)) },
    ),

  // Only the files shown at this moment; hidden files keep their marks. Photos that could not be
  // read are left to a tick of their own.
  markAllVisible: () =>
    set((state) =>
      state.deleting
        ? state
        : {
            files: state.files.map((file) =>
              !file.marked && isShown(file, state.threshold) && !cannotBeRead(file) ? { ...file, marked: true } : file,
            ),
          },
    ),

  unmarkAll: () =>
    set((state) =>
      state.deleting ? state : { files: state.files.map((file) => (file.marked ? { ...file, marked: false } : file)) },
    ),

  async deleteMarkedFiles(given, givenScanId) {
    const targets = given ?? get().markedFiles();
    if (targets.length === 0) return;
    const scanId = givenScanId === undefined ? get().scanId : givenScanId;
    if (!claimDelete()) return;
    set({ deleting: true, deleteNotice: null });
    try {
      const outcome = await callDeleteMarked(targets, scanId);
      releaseDelete();
      // The list as it is now, which a scan may have replaced meanwhile and numbered anew:
      // files go by path.
      const gone = new Set(outcome.removedPaths);
      for (const path of gone) removedPaths.add(path);
      const { files, selectedFileId } = get();
      const remaining = withoutPaths(files, gone);
      const selectionStays = selectedFileId !== null && remaining.some((file) => file.id === selectedFileId);
      set({
        files: remaining,
        selectedFileId: selectionStays ? selectedFileId : (remaining[0]?.id ?? null),
        deleting: false,
        deleteNotice: toDeleteNotice(outcome),
      });
    } catch (error) {
      releaseDelete();
      console.error('blurry delete failed', error);
      set({ deleting: false, deleteNotice: rejectedDeleteNotice(error) });
    }
  },

  dismissDeleteNotice: () => set({ deleteNotice: null }),

  currentScanId: () => get().scanId,

  // Hidden files count: the threshold only narrows what is shown.
  markedCount: () => get().files.reduce((count, file) => count + (file.marked ? 1 : 0), 0),

  markedFiles: () => get().files.filter((file) => file.marked).map(({ id, path }) => ({ id, path })),
}));

// The sources screen starts blurry scans through the handover seam and reads whether one runs.
useScanHandover.setState({
  runBlurryScan: (params) => useBlurry.getState().runScan(params),
  blurryScanning: useBlurry.getState().scanning,
});
useBlurry.subscribe((state, previous) => {
  if (state.scanning !== previous.scanning) useScanHandover.setState({ blurryScanning: state.scanning });
});

// The duplicate scan as the page sees it: its groups with the user's marks, its progress, the
// selection, the view mode and the state of a delete. It is the page's only listener of the
// scan events. Nothing here is persisted.
import { create } from 'zustand';
import { callCancelScan, callDeleteMarked, callScan, onScanGroup, onScanProgress, toDeleteNotice } from '../bridge';
import type {
  DeleteNotice,
  DeleteOutcome,
  DeleteTarget,
  FileScope,
  PhotoGroup,
  PhotoRecord,
  ScanParams,
  ScanProgress,
  ScanResult,
} from '../bridge/records';
import { errorText, rejectedDeleteNotice } from '../components/delete/notice';
import { summarizeGroups } from '../utils/format';
import { claimDelete, releaseDelete } from './deleteRun';
import { applyRuleToGroups, autoMarkGroups, toggleWithGuard, unmarkGroups, type SelectionRule } from './markingRules';
import { useScanHandover } from './scanHandover';
import { mintScanId } from './scanId';

export type ViewMode = 'large' | 'small' | 'table';

export interface ResultsState {
  result: ScanResult | null;
  scanning: boolean;
  /** The last scan was stopped: its groups are only those found until then. */
  stopped: boolean;
  progress: ScanProgress | null;
  selectedFileId: string | null;
  scannedScope: FileScope;
  viewMode: ViewMode;
  /** The back end's name of the scan whose groups are shown; none before the first scan. */
  scanId: string | null;
  /** A delete from these groups runs: their marks stay as they were sent until it ends. */
  deleting: boolean;
  deleteNotice: DeleteNotice | null;

  runScan: (params: ScanParams) => Promise<void>;
  cancelScan: () => void;
  selectFile: (id: string) => void;
  setViewMode: (mode: ViewMode) => void;
  toggleMark: (id: string) => void;
  autoMark: () => void;
  unmarkAll: () => void;
  applySelectionRule: (rule: SelectionRule) => void;
  /** Deletes `files` of the scan `scanId`, by default those marked now in the scan shown. */
  deleteMarkedFiles: (files?: DeleteTarget[], scanId?: string | null) => Promise<void>;
  dismissDeleteNotice: () => void;

  getSelectedFile: () => PhotoRecord | null;
  currentScanId: () => string | null;
  markedCount: () => number;
  markedFiles: () => DeleteTarget[];
}

/** Advanced at every start and every stop: an answer or event of another number is stale. */
let scanGeneration = 0;

/** Settles when the last scan command sent has answered, whatever the answer. */
let lastCommand: Promise<void> = Promise.resolve();

// Streamed groups wait here for the next frame, so that a burst of events is one change of
// state and one render rather than one per group.
let pending: { generation: number; groups: PhotoGroup[] } | null = null;
let flushScheduled = false;
const flushFallbackMs = 100;

const emptyResult = (): ScanResult => ({ groups: [], totalDuplicates: 0, spaceToSaveBytes: 0 });

const firstFileId = (groups: readonly PhotoGroup[]): string | null => {
  for (const group of groups) if (group.files[0]) return group.files[0].id;
  return null;
};

/**
 * The result with `groups` appended; the totals and the marked count of the old groups are
 * taken over, not recounted: a long stream would otherwise pass over every file at every frame.
 */
function extendResult(result: ScanResult | null, groups: PhotoGroup[]): ScanResult {
  const base = result ?? emptyResult();
  const added = summarizeGroups(groups);
  const extended = {
    groups: base.groups.concat(groups),
    totalDuplicates: base.totalDuplicates + added.totalDuplicates,
    spaceToSaveBytes: base.spaceToSaveBytes + added.spaceToSaveBytes,
  };
  const before = markedCounts.get(base);
  if (before !== undefined) markedCounts.set(extended, before + countMarked(added));
  return extended;
}

// Queries answer from an index built once per result: the screen asks them at every render.
const fileIndexes = new WeakMap<ScanResult, Map<string, PhotoRecord>>();
const markedCounts = new WeakMap<ScanResult, number>();

function fileIndex(result: ScanResult): Map<string, PhotoRecord> {
  let index = fileIndexes.get(result);
  if (!index) {
    index = new Map();
    for (const group of result.groups) for (const file of group.files) if (!index.has(file.id)) index.set(file.id, file);
    fileIndexes.set(result, index);
  }
  return index;
}

// The selection is looked up at every change of the store, and while a scan streams every frame
// brings a new result: the walk stops at the file, which is mostly in the first groups, and the
// answer is kept for the result. The full index is built only when it is asked for.
const selections = new WeakMap<ScanResult, { id: string; file: PhotoRecord | null }>();

function selectedIn(result: ScanResult, id: string): PhotoRecord | null {
  const known = selections.get(result);
  if (known && known.id === id) return known.file;
  let file: PhotoRecord | null = fileIndexes.get(result)?.get(id) ?? null;
  if (!file && !fileIndexes.has(result))
    search: for (const group of result.groups)
      for (const candidate of group.files)
        if (candidate.id === id) {
          file = candidate;
          break search;
        }
  selections.set(result, { id, file });
  return file;
}

function countMarked(result: ScanResult): number {
  let count = markedCounts.get(result);
  if (count === undefined) {
    count = 0;
    for (const group of result.groups) for (const file of group.files) if (file.marked) count++;
    markedCounts.set(result, count);
  }
  return count;
}

/**
 * The paths a delete took off the disk since the current scan began. The scan's later groups and
 * its answer may still hold them: shown again, a removed file would pass for the keeper of its
 * group while the next delete takes its last copy.
 */
let removedPaths = new Set<string>();

/**
 * The groups without the files at `paths`, dropping groups left with fewer than two files. A
 * group never ends with every file marked: its best photo, else its first file, is kept then.
 */
function withoutPaths(groups: readonly PhotoGroup[], paths: ReadonlySet<string>): PhotoGroup[] {
  if (paths.size === 0) return groups.slice();
  const left: PhotoGroup[] = [];
  for (const group of groups) {
    const files = group.files.filter((file) => !paths.has(file.path));
    if (files.length === group.files.length) {
      left.push(group);
      continue;
    }
    if (files.length < 2) continue;
    if (files.every((file) => file.marked)) {
      const keeper = Math.max(0, files.findIndex((file) => file.isBest));
      files[keeper] = { ...files[keeper]!, marked: false };
    }
    left.push({ ...group, files });
  }
  return left;
}

export const useResults = create<ResultsState>()((set, get) => {
  /** The state change that takes in the current scan's waiting groups; none when there are none. */
  function takePending(): Partial<ResultsState> | null {
    const batch = pending;
    pending = null;
    if (!batch || batch.generation !== scanGeneration) return null;
    const groups = withoutPaths(batch.groups, removedPaths);
    if (groups.length === 0) return null;
    const state = get();
    return {
      result: extendResult(state.result, groups),
      selectedFileId: state.selectedFileId ?? firstFileId(groups),
    };
  }

  function flushPending(): void {
    flushScheduled = false;
    const change = takePending();
    if (change) set(change);
  }

  function scheduleFlush(): void {
    if (flushScheduled) return;
    flushScheduled = true;
    const run = () => {
      if (flushScheduled) flushPending();
    };
    // The first groups of a scan are shown at the end of the task that brought them, without
    // waiting for a frame: the screen has nothing else to show yet.
    if ((get().result?.groups.length ?? 0) === 0) queueMicrotask(run);
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(run);
    // Frames stop while the window is hidden; the groups still arrive.
    setTimeout(run, flushFallbackMs);
  }

  function setGroups(groups: PhotoGroup[]): void {
    set({ result: summarizeGroups(groups) });
  }

  return {
    result: null,
    scanning: false,
    stopped: false,
    progress: null,
    selectedFileId: null,
    scannedScope: 'photos',
    viewMode: 'large',
    scanId: null,
    deleting: false,
    deleteNotice: null,

    async runScan(params) {
      const generation = ++scanGeneration;
      const scanId = mintScanId('results', generation);
      pending = null;
      removedPaths = new Set();
      // A notice of an earlier delete does not speak of these results.
      set({
        scanning: true,
        stopped: false,
        result: emptyResult(),
        scanId,
        deleteNotice: null,
        selectedFileId: null,
        scannedScope: params.fileScope ?? 'photos',
        progress: { phase: 'collecting', current: 0, total: 0 },
      });
      // Its answer or a stop ends a scan's effect on the state.
      let answered = false;
      const current = () => !answered && generation === scanGeneration;

      const earlier = lastCommand;
      let settle!: () => void;
      lastCommand = new Promise<void>((resolve) => (settle = resolve));
      const unlisteners: (() => unknown)[] = [];
      try {
        // A stopped scan's job goes on sending groups until it sees the cancel flag, and a new
        // scan would clear that flag: the next scan starts only once the stopped one answered.
        await earlier;
        if (!current()) return;

        unlisteners.push(
          await onScanProgress((progress) => {
            if (current()) set({ progress });
          }),
        );
        unlisteners.push(
          await onScanGroup((group) => {
            if (!current()) return;
            if (!pending || pending.generation !== generation) pending = { generation, groups: [] };
            pending.groups.push(group);
            scheduleFlush();
          }),
        );
        // Stopped while subscribing: a command sent now would start a scan nobody waits for.
        if (!current()) return;

        let answer: ScanResult;
        try {
          answer = await callScan(params, scanId);
        } catch (error) {
          if (!current()) return;
          answered = true;
          if (!errorText(error).toLowerCase().includes('cancel')) console.error('scan failed', error);
          set({ ...takePending(), scanning: false, progress: null });
          return;
        }
        if (!current()) return;
        answered = true;

        // The answer fixes the order and the set of groups; the streamed records, with the
        // marks changed meanwhile, stay in place of the answer's copies.
        const streamed = takePending()?.result ?? get().result;
        const byId = new Map((streamed?.groups ?? []).map((group) => [group.id, group]));
        const groups = withoutPaths(
          answer.groups.map((group) => byId.get(group.id) ?? group),
          removedPaths,
        );
        set({
          result: summarizeGroups(groups),
          scanning: false,
          progress: null,
          selectedFileId: get().selectedFileId ?? firstFileId(groups),
        });
      } finally {
        for (const unlisten of unlisteners) void unlisten();
        settle();
      }
    },

    cancelScan() {
      if (!get().scanning) return;
      // Groups received until now stay, even those still waiting for their frame.
      const change = takePending();
      scanGeneration++;
      set({ ...change, scanning: false, stopped: true, progress: null });
      void callCancelScan();
    },

    selectFile: (id) => set({ selectedFileId: id }),
    setViewMode: (viewMode) => set({ viewMode }),

    // While a delete runs the marks stay as they were sent: a mark changed then would show a file
    // kept that the delete is taking.
    toggleMark(id) {
      const { result, deleting } = get();
      if (!result || deleting) return;
      const groups = toggleWithGuard(result.groups, id);
      // A refused mark changes nothing, not even the result's identity.
      if (groups.every((group, i) => group === result.groups[i])) return;
      setGroups(groups);
    },
    autoMark() {
      const { result, deleting } = get();
      if (result && !deleting) setGroups(autoMarkGroups(result.groups));
    },
    unmarkAll() {
      const { result, deleting } = get();
      if (result && !deleting) setGroups(unmarkGroups(result.groups));
    },
    applySelectionRule(rule) {
      const { result, deleting } = get();
      if (result && !deleting) setGroups(applyRuleToGroups(result.groups, rule));
    },

    async deleteMarkedFiles(given, givenScanId) {
      const start = get();
      if (!start.result) return;
      const files = given ?? start.markedFiles();
      if (files.length === 0) return;
      const scanId = givenScanId === undefined ? start.scanId : givenScanId;
      if (!claimDelete()) return;
      set({ deleting: true, deleteNotice: null });
      let outcome: DeleteOutcome;
      try {
        outcome = await callDeleteMarked(files, scanId);
      } catch (error) {
        console.error('delete failed', error);
        releaseDelete();
        set({ deleting: false, deleteNotice: rejectedDeleteNotice(error) });
        return;
      }
      releaseDelete();
      // The groups as they are now, with those streamed or answered and the marks changed while
      // the delete ran. Files go by path: a scan started meanwhile numbers its files anew, and
      // what left the disk may still be among its groups.
      const gone = new Set(outcome.removedPaths);
      for (const path of gone) removedPaths.add(path);
      const now = { ...get(), ...takePending() };
      const notice = toDeleteNotice(outcome);
      if (!now.result) {
        set({ deleting: false, deleteNotice: notice });
        return;
      }
      const groups = withoutPaths(now.result.groups, gone);
      const result = summarizeGroups(groups);
      const kept = now.selectedFileId !== null && fileIndex(result).has(now.selectedFileId);
      set({
        result,
        selectedFileId: kept ? now.selectedFileId : firstFileId(groups),
        deleting: false,
        deleteNotice: notice,
      });
    },
    dismissDeleteNotice: () => set({ deleteNotice: null }),

    getSelectedFile() {
      const { result, selectedFileId } = get();
      if (!result || selectedFileId === null) return null;
      return selectedIn(result, selectedFileId);
    },
    currentScanId: () => get().scanId,
    markedCount() {
      const { result } = get();
      return result ? countMarked(result) : 0;
    },
    markedFiles() {
      const { result } = get();
      if (!result) return [];
      const files: DeleteTarget[] = [];
      for (const group of result.groups)
        for (const file of group.files) if (file.marked) files.push({ id: file.id, path: file.path });
      return files;
    },
  };
});

// The sources screen starts duplicate scans through its hand-over seam.
useScanHandover.setState({
  runResultsScan: (params) => useResults.getState().runScan(params),
  resultsScanning: useResults.getState().scanning,
});
useResults.subscribe((state, previous) => {
  if (state.scanning !== previous.scanning) useScanHandover.setState({ resultsScanning: state.scanning });
});

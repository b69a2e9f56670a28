import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DeleteReport, PhotoGroup, ScanParams, ScanResult } from '../bridge/records';
import { installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';
import { deferred, group, nextFrame, photo } from '../test/records';
import { summarizeGroups } from '../utils/format';
import { useScanHandover } from './scanHandover';
import { useResults } from './results';

const params: ScanParams = {
  folders: [{ path: '/home/u/Pictures', includeSubfolders: true, enabled: true }],
  files: [],
  fileScope: 'photos',
  comparisonMethod: 'exact',
  accuracy: 'medium',
  matchingLevel: 60,
  bitmapSize: 64,
  timeInterval: 30,
  gps: 5,
  includeRotated: false,
  includeFlipped: false,
};

const initial = useResults.getState();
let shell: FakeShell;
let scans: ReturnType<typeof deferred<ScanResult>>[];

beforeEach(() => {
  useResults.setState({
    result: null, scanning: false, stopped: false, progress: null, selectedFileId: null, scannedScope: 'photos',
    viewMode: 'large', scanId: null, deleting: false, deleteNotice: null,
  });
  scans = [];
  shell = install({});
});

/** The fake shell with scans that answer when the test says, and the given other commands. */
function install(answers: Record<string, unknown>) {
  return installFakeShell({
    scan: () => {
      const answer = deferred<ScanResult>();
      scans.push(answer);
      return answer.promise;
    },
    cancel_scan: null,
    ...answers,
  });
}

afterEach(async () => {
  // Every scan command answers, so that the next test's scan need not wait for it.
  for (const scan of scans) scan.reject('cancelled');
  await new Promise((resolve) => setTimeout(resolve, 0));
  removeFakeShell();
  vi.restoreAllMocks();
});

const state = () => useResults.getState();
const ids = (groups: PhotoGroup[] | undefined) => (groups ?? []).map((g) => g.id);
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

/** Starts a scan and waits until its command has been sent. */
async function startScan(p: ScanParams = params) {
  const done = state().runScan(p);
  const sent = scans.length + 1;
  await vi.waitFor(() => expect(scans.length).toBe(sent));
  return { done, answer: scans[sent - 1]! };
}

const resultOf = (groups: PhotoGroup[]): ScanResult => summarizeGroups(groups);

describe('the scan life cycle', () => {
  it('shows an empty result in the phase "collecting" before anything is awaited', () => {
    useResults.setState({ result: resultOf([group(9)]), selectedFileId: 'g9-f0', viewMode: 'table' });
    void state().runScan({ ...params, fileScope: 'all' });
    expect(state()).toMatchObject({
      scanning: true,
      result: { groups: [], totalDuplicates: 0, spaceToSaveBytes: 0 },
      selectedFileId: null,
      scannedScope: 'all',
      progress: { phase: 'collecting', current: 0, total: 0 },
      viewMode: 'table',
    });
  });

  it('listens to both events before it sends the scan, and stops listening when it answers', async () => {
    const { done, answer } = await startScan();
    expect(shell.listenerCount('scan-progress')).toBe(1);
    expect(shell.listenerCount('scan-group')).toBe(1);
    // The scan goes by a name of its own, which a delete from its groups sends back.
    expect(shell.calls('scan')).toEqual([{ params, scanId: state().scanId }]);
    expect(state().scanId).toMatch(/^[0-9a-f]{32}-results-\d+$/);
    answer.resolve(resultOf([]));
    await done;
    expect(shell.unlisten.mock.calls).toEqual([['scan-progress'], ['scan-group']]);
  });

  it('shows streamed groups before the end and selects the first file of the first one', async () => {
    const { done, answer } = await startScan();
    shell.emit('scan-progress', { phase: 'hashing', current: 5, total: 20 });
    expect(state().progress).toEqual({ phase: 'hashing', current: 5, total: 20 });
    shell.emit('scan-group', group(1, 3));
    shell.emit('scan-group', group(2));
    await nextFrame();
    expect(ids(state().result?.groups)).toEqual(['g1', 'g2']);
    expect(state().result).toMatchObject({ totalDuplicates: 3, spaceToSaveBytes: 2000 + 3000 + 2000 });
    expect(state().selectedFileId).toBe('g1-f0');
    expect(state().scanning).toBe(true);
    // The thumbnails of an event arrive as URLs the web view loads.
    expect(state().result!.groups[0]!.files[0]!.thumbUrl).toMatch(/^app:\/\/localhost\/__asset\//);
    answer.resolve(resultOf([group(1, 3), group(2)]));
    await done;
    expect(state()).toMatchObject({ scanning: false, progress: null, selectedFileId: 'g1-f0' });
  });

  it('takes a burst of streamed groups in as one change', async () => {
    const { done, answer } = await startScan();
    const changes = vi.fn();
    const stop = useResults.subscribe(changes);
    for (let g = 1; g <= 500; g++) shell.emit('scan-group', group(g));
    expect(changes).not.toHaveBeenCalled();
    await nextFrame();
    expect(changes).toHaveBeenCalledTimes(1);
    expect(state().result!.groups).toHaveLength(500);
    expect(state().result!.totalDuplicates).toBe(500);
    stop();
    answer.resolve(resultOf([]));
    await done;
  });

  it('keeps the streamed records with their marks, in the order and the set of the answer', async () => {
    const { done, answer } = await startScan();
    for (const g of [1, 2, 3]) shell.emit('scan-group', group(g));
    await nextFrame();
    state().toggleMark('g2-f1');
    // The last group comes without a frame before the answer.
    shell.emit('scan-group', group(4));
    // g2 streamed, g1 and g4 streamed too; g3 streamed but left out of the answer; g5 only answered.
    answer.resolve(resultOf([group(4), group(2), group(5), group(1)]));
    await done;
    const result = state().result!;
    expect(ids(result.groups)).toEqual(['g4', 'g2', 'g5', 'g1']);
    expect(result.groups[1]!.files[1]!.marked).toBe(false);
    expect(result).toMatchObject({ totalDuplicates: 4, spaceToSaveBytes: 3 * 2000 });
    expect(state().selectedFileId).toBe('g1-f0');
  });

  it('selects the first file of the answer when nothing was streamed', async () => {
    const { done, answer } = await startScan();
    answer.resolve(resultOf([group(7), group(8)]));
    await done;
    expect(state().selectedFileId).toBe('g7-f0');
  });

  it('stops at once, keeps what streamed, and ignores the stopped scan from then on', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { done, answer } = await startScan();
    shell.emit('scan-group', group(1));
    await nextFrame();
    // Received but still waiting for its frame when Stop is pressed: it stays too.
    shell.emit('scan-group', group(2));
    state().cancelScan();
    expect(state()).toMatchObject({ scanning: false, stopped: true, progress: null, selectedFileId: 'g1-f0' });
    expect(ids(state().result?.groups)).toEqual(['g1', 'g2']);
    expect(shell.calls('cancel_scan')).toEqual([{}]);

    shell.emit('scan-group', group(3));
    shell.emit('scan-progress', { phase: 'hashing', current: 1, total: 2 });
    answer.reject('cancelled');
    await done;
    await nextFrame();
    expect(ids(state().result?.groups)).toEqual(['g1', 'g2']);
    expect(state().progress).toBeNull();
    expect(logged).not.toHaveBeenCalled();
    expect(shell.unlisten).toHaveBeenCalledTimes(2);
    // Only the next scan takes the word back, and its answer leaves it off.
    const next = await startScan();
    expect(state().stopped).toBe(false);
    next.answer.resolve(resultOf([]));
    await next.done;
    expect(state()).toMatchObject({ stopped: false, scanning: false });
  });

  it('does nothing on a stop when no scan runs', () => {
    state().cancelScan();
    expect(shell.calls('cancel_scan')).toEqual([]);
  });

  it.each([
    ['an error', 'cache dir: no home folder', true],
    ['a cancellation in any letter case', 'Scan CANCELLED by user', false],
  ])('after %s, keeps what streamed and logs only what is no cancellation', async (_, text, logs) => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { done, answer } = await startScan();
    shell.emit('scan-group', group(1));
    answer.reject(text);
    await done;
    expect(state()).toMatchObject({ scanning: false, progress: null, selectedFileId: 'g1-f0' });
    expect(ids(state().result?.groups)).toEqual(['g1']);
    expect(logged.mock.calls).toEqual(logs ? [['scan failed', text]] : []);
  });

  it('leaves an empty result when it fails before any group', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { done, answer } = await startScan();
    answer.reject('cache dir: no home folder');
    await done;
    expect(state().result).toEqual({ groups: [], totalDuplicates: 0, spaceToSaveBytes: 0 });
  });

  it('begins a new scan without the old groups, selection or delete notice, keeping the view mode', async () => {
    const notice = { deleted: 1, missing: 1, permanent: 0, failed: [] };
    useResults.setState({ result: resultOf([group(1)]), selectedFileId: 'g1-f1', viewMode: 'small', deleteNotice: notice });
    const { done, answer } = await startScan();
    expect(state()).toMatchObject({ result: { groups: [] }, selectedFileId: null, viewMode: 'small', deleteNotice: null });
    answer.resolve(resultOf([]));
    await done;
  });

  it('starts the next scan only once the stopped one has answered, so that its late groups stay out', async () => {
    const first = await startScan();
    shell.emit('scan-group', group(1));
    state().cancelScan();
    const second = state().runScan(params);
    await settle();
    // The stopped job is still sending; the new scan has not subscribed or sent its command yet.
    shell.emit('scan-group', group(2));
    expect(shell.calls('scan')).toHaveLength(1);
    expect(state()).toMatchObject({ scanning: true, result: { groups: [] } });
    first.answer.reject('cancelled');
    await vi.waitFor(() => expect(scans).toHaveLength(2));
    shell.emit('scan-group', group(3));
    scans[1]!.resolve(resultOf([group(3)]));
    await second;
    expect(ids(state().result?.groups)).toEqual(['g3']);
  });

  it('sends no command for a scan stopped while it waited', async () => {
    const first = await startScan();
    state().cancelScan();
    const second = state().runScan(params);
    state().cancelScan();
    first.answer.reject('cancelled');
    await second;
    expect(shell.calls('scan')).toHaveLength(1);
    expect(state().scanning).toBe(false);
  });

  it('runs for the sources screen through the hand-over seam', async () => {
    const done = useScanHandover.getState().runResultsScan(params);
    expect(useScanHandover.getState().resultsScanning).toBe(true);
    await vi.waitFor(() => expect(scans).toHaveLength(1));
    scans[0]!.resolve(resultOf([]));
    await done;
    expect(useScanHandover.getState().resultsScanning).toBe(false);
  });
});

describe('selection and queries', () => {
  it('answer none, 0 and nothing without a result', () => {
    state().selectFile('g1-f0');
    expect(state().getSelectedFile()).toBeNull();
    expect(state().markedCount()).toBe(0);
    expect(state().markedFiles()).toEqual([]);
  });

  it('find the selected file by id and list the marked files in group and file order', () => {
    useResults.setState({ result: resultOf([group(1, 3), group(2)]) });
    state().selectFile('g2-f1');
    expect(state().getSelectedFile()?.path).toBe('/home/u/Pictures/IMG_2_1.jpg');
    state().selectFile('nowhere');
    expect(state().getSelectedFile()).toBeNull();
    expect(state().markedCount()).toBe(3);
    expect(state().markedFiles().map((f) => f.id)).toEqual(['g1-f1', 'g1-f2', 'g2-f1']);
    expect(state().markedFiles()[0]).toEqual({ id: 'g1-f1', path: '/home/u/Pictures/IMG_1_1.jpg' });
    state().unmarkAll();
    expect(state().markedCount()).toBe(0);
  });
});

describe('deleteMarkedFiles', () => {
  const report = (changes: Partial<DeleteReport>): DeleteReport => ({ deleted: [], permanent: [], missing: [], failed: [], ...changes });
  const pathOf = (g: number, f: number) => photo(g, f).path;

  function withDelete(answer: DeleteReport | Error | (() => Promise<DeleteReport>)) {
    shell = install({ delete_marked: answer });
  }

  it('removes deleted files, drops groups left with one file and shows no notice when all went to the Trash', async () => {
    useResults.setState({ result: resultOf([group(1, 3), group(2), group(3)]), selectedFileId: 'g1-f0' });
    state().toggleMark('g1-f2');
    withDelete(report({ deleted: [pathOf(1, 1), pathOf(2, 1), pathOf(3, 1)] }));
    await state().deleteMarkedFiles();
    expect(shell.calls('delete_marked')).toEqual([{ paths: [pathOf(1, 1), pathOf(2, 1), pathOf(3, 1)] }]);
    const result = state().result!;
    expect(result.groups.map((g) => g.files.map((f) => f.id))).toEqual([['g1-f0', 'g1-f2']]);
    expect(result).toMatchObject({ totalDuplicates: 1, spaceToSaveBytes: 0 });
    expect(state()).toMatchObject({ deleting: false, deleteNotice: null, selectedFileId: 'g1-f0' });
  });

  it('drops a group whose two marked files of three were deleted, with its unmarked file', async () => {
    useResults.setState({ result: resultOf([group(1, 3), group(2)]), selectedFileId: 'g1-f1' });
    withDelete(report({ deleted: [pathOf(1, 1), pathOf(1, 2)] }));
    await state().deleteMarkedFiles();
    expect(ids(state().result!.groups)).toEqual(['g2']);
    expect(shell.calls('delete_marked')[0]).toEqual({ paths: [pathOf(1, 1), pathOf(1, 2), pathOf(2, 1)] });
    // The selected file went: the selection moves to the first remaining file.
    expect(state().selectedFileId).toBe('g2-f0');
  });

  it('keeps refused files listed and marked and takes missing ones out', async () => {
    useResults.setState({ result: resultOf([group(1, 3), group(2, 3)]) });
    const failure = { path: pathOf(1, 1), reason: 'Permission denied' };
    withDelete(report({ failed: [failure], missing: [pathOf(2, 2)], deleted: [pathOf(1, 2), pathOf(2, 1)], permanent: [pathOf(2, 1)] }));
    await state().deleteMarkedFiles();
    expect(state().result!.groups.map((g) => g.files.map((f) => [f.id, f.marked]))).toEqual([
      [['g1-f0', false], ['g1-f1', true]],
    ]);
    expect(state().deleteNotice).toEqual({ deleted: 2, missing: 1, permanent: 1, failed: [failure] });
    expect(state().selectedFileId).toBe('g1-f0');
  });

  it('leaves the lists alone and shows the error when the command fails', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const before = resultOf([group(1)]);
    useResults.setState({ result: before, selectedFileId: 'g1-f1' });
    withDelete(new Error('delete task: runtime gone'));
    await state().deleteMarkedFiles();
    expect(logged).toHaveBeenCalledWith('delete failed', 'delete task: runtime gone');
    expect(state()).toMatchObject({ result: before, selectedFileId: 'g1-f1', deleting: false });
    expect(state().deleteNotice).toEqual({
      deleted: 0, missing: 0, permanent: 0, failed: [{ path: '', reason: 'delete task: runtime gone' }],
    });
  });

  it('does nothing without marked files', async () => {
    useResults.setState({ result: resultOf([group(1)]), deleteNotice: { deleted: 0, missing: 1, permanent: 0, failed: [] } });
    state().unmarkAll();
    withDelete(report({}));
    await state().deleteMarkedFiles();
    expect(shell.calls('delete_marked')).toEqual([]);
    expect(state().deleteNotice).not.toBeNull();
  });

  it('clears the notice as it starts and refuses every change of marks until it ends', async () => {
    useResults.setState({ result: resultOf([group(1, 3), group(2, 3)]), deleteNotice: { deleted: 0, missing: 1, permanent: 0, failed: [] } });
    const answer = deferred<DeleteReport>();
    withDelete(() => answer.promise);
    const done = state().deleteMarkedFiles();
    expect(state()).toMatchObject({ deleting: true, deleteNotice: null });
    const sent = state().result;
    state().unmarkAll();
    state().toggleMark('g1-f1');
    state().toggleMark('g1-f0');
    state().autoMark();
    state().applySelectionRule('keepOldest');
    expect(state().result).toBe(sent);
    answer.resolve(report({ deleted: [pathOf(1, 2)], failed: [{ path: pathOf(1, 1), reason: 'x', code: 'no-trash' }] }));
    await done;
    // What stays shows the marks the delete was sent, and they can change again.
    expect(state().result!.groups[0]!.files.map((f) => [f.id, f.marked])).toEqual([['g1-f0', false], ['g1-f1', true]]);
    expect(state().deleting).toBe(false);
    state().toggleMark('g1-f1');
    expect(state().result!.groups[0]!.files[1]!.marked).toBe(false);
  });

  it('sends the name of the scan the files come from', async () => {
    withDelete(report({}));
    const { done, answer } = await startScan();
    const scanId = state().scanId;
    answer.resolve(resultOf([group(1)]));
    await done;
    await state().deleteMarkedFiles();
    // A dialog hands over the scan its files were marked in.
    await state().deleteMarkedFiles([{ id: 'g1-f1', path: pathOf(1, 1) }], 'the-scan-of-the-dialog');
    expect(shell.calls('delete_marked')).toEqual([
      { paths: [pathOf(1, 1)], scanId },
      { paths: [pathOf(1, 1)], scanId: 'the-scan-of-the-dialog' },
    ]);
    // Each scan has a name of its own.
    const second = await startScan();
    expect(state().scanId).not.toBe(scanId);
    second.answer.resolve(resultOf([]));
    await second.done;
  });

  it('leaves the groups of a scan started while it ran alone', async () => {
    useResults.setState({ result: resultOf([group(1)]) });
    const answer = deferred<DeleteReport>();
    shell = install({ delete_marked: () => answer.promise });
    const done = state().deleteMarkedFiles();
    void state().runScan(params);
    await settle();
    shell.emit('scan-group', group(5));
    await nextFrame();
    answer.resolve(report({ deleted: [pathOf(1, 1)] }));
    await done;
    expect(ids(state().result!.groups)).toEqual(['g5']);
    state().cancelScan();
  });

  it('never brings back a deleted file with the answer, so that the next delete cannot take the last copy', async () => {
    withDelete(report({ deleted: [pathOf(1, 0)] }));
    const { done, answer } = await startScan();
    shell.emit('scan-group', group(1));
    await nextFrame();
    // Keep Newest keeps f1 and marks the best photo f0; the delete takes it and the group goes.
    state().applySelectionRule('keepNewest');
    await state().deleteMarkedFiles();
    expect(state().result!.groups).toEqual([]);
    // The back end's copy of g1 still holds f0, unmarked as the keeper, and f1 marked.
    answer.resolve(resultOf([group(1), group(2)]));
    await done;
    expect(ids(state().result!.groups)).toEqual(['g2']);
    expect(state().markedFiles()).toEqual([{ id: 'g2-f1', path: pathOf(2, 1) }]);
  });

  it('leaves one file of a group unmarked when a delete took its unmarked ones', async () => {
    // g1 = f0 keeper, f1..f3 marked; while the delete of f1..f3 runs the user keeps f1 instead
    // of f0. f1 and f2 go, f3 is refused: f0 and f3 are left, both marked, unless one is kept.
    useResults.setState({ result: resultOf([group(1, 4)]) });
    const answer = deferred<DeleteReport>();
    withDelete(() => answer.promise);
    const done = state().deleteMarkedFiles();
    state().toggleMark('g1-f1');
    state().toggleMark('g1-f0');
    answer.resolve(report({ deleted: [pathOf(1, 1), pathOf(1, 2)], failed: [{ path: pathOf(1, 3), reason: 'Permission denied' }] }));
    await done;
    expect(state().result!.groups[0]!.files.map((f) => [f.id, f.marked])).toEqual([['g1-f0', false], ['g1-f3', true]]);
    expect(state().markedCount()).toBe(1);
  });

  /** A scan that streamed `groups`, and a delete of their marked files begun while it runs. */
  async function deleteDuringScan(...groups: PhotoGroup[]) {
    const deleted = deferred<DeleteReport>();
    withDelete(() => deleted.promise);
    const scan = await startScan();
    for (const g of groups) shell.emit('scan-group', g);
    await nextFrame();
    return { ...scan, deleted, deleting: state().deleteMarkedFiles() };
  }

  it('takes its files out of the groups after a stop, which sets no delete aside', async () => {
    const { answer, deleted, deleting } = await deleteDuringScan(group(1, 3), group(2));
    state().cancelScan();
    deleted.resolve(report({ deleted: [pathOf(1, 1), pathOf(1, 2), pathOf(2, 1)] }));
    await deleting;
    expect(state().result!.groups).toEqual([]);
    expect(state()).toMatchObject({ deleting: false, scanning: false });
    expect(state().markedFiles()).toEqual([]);
    answer.reject('cancelled');
  });

  it('ends on the groups as they are when it ends, with those that arrived meanwhile', async () => {
    const { done, answer, deleted, deleting } = await deleteDuringScan(group(1, 3));
    shell.emit('scan-group', group(2));
    await nextFrame();
    // A group that came while the delete runs is of the same results: its marks stay too.
    state().toggleMark('g2-f1');
    shell.emit('scan-group', group(3));
    // g3 still waits for its frame when the delete ends.
    deleted.resolve(report({ deleted: [pathOf(1, 1)], missing: [pathOf(1, 2)] }));
    await deleting;
    expect(ids(state().result!.groups)).toEqual(['g2', 'g3']);
    expect(state().result!.groups[0]!.files.map((f) => f.marked)).toEqual([false, true]);
    expect(state().selectedFileId).toBe('g2-f0');
    state().toggleMark('g2-f1');
    answer.resolve(resultOf([group(1, 3), group(2), group(3), group(4)]));
    await done;
    expect(ids(state().result!.groups)).toEqual(['g2', 'g3', 'g4']);
    expect(state().markedCount()).toBe(2);
  });

  it('ends on the merged answer when the answer came while it ran', async () => {
    const { done, answer, deleted, deleting } = await deleteDuringScan(group(1, 3));
    answer.resolve(resultOf([group(1, 3), group(2)]));
    await done;
    deleted.resolve(report({ deleted: [pathOf(1, 1), pathOf(1, 2)] }));
    await deleting;
    expect(ids(state().result!.groups)).toEqual(['g2']);
  });

  it('hides the notice on dismiss', () => {
    useResults.setState({ deleteNotice: { deleted: 0, missing: 1, permanent: 0, failed: [] } });
    state().dismissDeleteNotice();
    expect(state().deleteNotice).toBeNull();
  });
});

it('starts without a result, in the large view', () => {
  expect(initial).toMatchObject({
    result: null, scanning: false, stopped: false, progress: null, selectedFileId: null, scannedScope: 'photos',
    viewMode: 'large', scanId: null, deleting: false, deleteNotice: null,
  });
});

describe('a streaming scan', () => {
  const walkedMarks = () => (state().result?.groups ?? []).flatMap((g) => g.files).filter((f) => f.marked).length;

  it('shows its first group at the end of the event that brought it; later ones wait for the frame', async () => {
    const { done, answer } = await startScan();
    shell.emit('scan-group', group(1));
    await Promise.resolve();
    expect(ids(state().result?.groups)).toEqual(['g1']);
    shell.emit('scan-group', group(2));
    shell.emit('scan-group', group(3));
    await Promise.resolve();
    expect(ids(state().result?.groups)).toEqual(['g1']);
    await nextFrame();
    expect(ids(state().result?.groups)).toEqual(['g1', 'g2', 'g3']);
    answer.resolve(resultOf([group(1), group(2), group(3)]));
    await done;
  });

  it('keeps the marked count and the selected file true to the groups at every frame', async () => {
    const { done, answer } = await startScan();
    // The count is asked before each burst, as the screen does at every change.
    for (const burst of [[1, 2], [3], [4, 5]]) {
      expect(state().markedCount()).toBe(walkedMarks());
      for (const g of burst) shell.emit('scan-group', group(g, g));
      await nextFrame();
      expect(state().markedCount()).toBe(walkedMarks());
      if (burst[0] === 3) {
        // A mark changed between bursts, on a file already looked up as the selection.
        state().selectFile('g3-f1');
        expect(state().getSelectedFile()?.marked).toBe(true);
        state().toggleMark('g3-f1');
        expect(state().getSelectedFile()?.marked).toBe(false);
        expect(state().markedCount()).toBe(walkedMarks());
      }
    }
    expect(state().markedCount()).toBe(0 + 1 + 1 + 3 + 4);
    // The selection follows the id, found or not, on the same result and on the next.
    const cases: [string, string | null][] = [['g5-f4', 'g5-f4'], ['g9-f0', null], ['g1-f0', 'g1-f0'], ['g3-f1', 'g3-f1']];
    for (const [id, expected] of cases) {
      state().selectFile(id);
      expect(state().getSelectedFile()?.id ?? null).toBe(expected);
    }
    answer.resolve(resultOf([1, 2, 3, 4, 5].map((g) => group(g, g))));
    await done;
    expect(state().getSelectedFile()).toMatchObject({ id: 'g3-f1', marked: false });
    expect(state().markedCount()).toBe(walkedMarks());
  });
});

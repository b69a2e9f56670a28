import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DeleteReport, PhotoRecord, ScanParams } from '../bridge/records';
import { blurryPhoto, deferred } from '../test/blurryFixtures';
import { installFakeShell, removeFakeShell, type FakeShell } from '../test/fakeShell';
import {
  currentBlurryGeneration,
  defaultThreshold,
  sliderMaximum,
  sliderValue,
  useBlurry,
  visibleFiles,
} from './blurry';
import { useScanHandover } from './scanHandover';

const params: ScanParams = {
  folders: [{ path: '/home/u/Pictures', includeSubfolders: true, enabled: true }],
  files: [],
  fileScope: 'photos',
  comparisonMethod: 'exact',
  accuracy: 'medium',
  matchingLevel: 60,
  bitmapSize: 16,
  timeInterval: 0,
  gps: 0,
  includeRotated: false,
  includeFlipped: false,
};

const initial = useBlurry.getState();
let shell: FakeShell;
let errors: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  useBlurry.setState({ ...initial }, true);
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  removeFakeShell();
  vi.restoreAllMocks();
});

const state = () => useBlurry.getState();
const ids = (files: readonly PhotoRecord[]) => files.map((file) => file.id);
const scores = (...values: (number | null)[]) => values.map((score, i) => blurryPhoto(i, score));

describe('threshold and slider', () => {
  it.each([
    ['no file', [], 75, 500, 75, []],
    ['scores 12.3, 40.0, 210.7', [12.3, 40.0, 210.7], 75, 211, 75, ['b-f0', 'b-f1']],
    ['largest score 40.2 under the stored 75', [3, 40.2], 75, 41, 41, ['b-f0', 'b-f1']],
    ['a whole largest score is not rounded up', [5, 40], 30, 40, 30, ['b-f0']],
    ['a file at the threshold is shown', [10, 10.5], 10, 11, 10, ['b-f0']],
    ['only failed decodes (score 0)', [0, 0], 0, 0, 0, ['b-f0', 'b-f1']],
  ] as const)('%s', (_case, values, threshold, max, value, shown) => {
    const files = scores(...values);
    expect(sliderMaximum(files)).toBe(max);
    expect(sliderValue(threshold, files)).toBe(value);
    expect(ids(visibleFiles(files, threshold))).toEqual(shown);
  });

  it('starts at 75 and stores any value the slider reports', () => {
    expect(state().threshold).toBe(defaultThreshold);
    state().setThreshold(12);
    expect(state().threshold).toBe(12);
  });
});

describe('marks', () => {
  it('marks only the files shown; files the threshold then hides stay marked, counted and handed to the delete', () => {
    useBlurry.setState({ files: scores(0, 8, 30, 70, 120) });
    state().markAllVisible();
    expect(state().files.map((f) => f.marked)).toEqual([true, true, true, true, false]);
    state().setThreshold(10);
    expect(ids(visibleFiles(state().files, state().threshold))).toEqual(['b-f0', 'b-f1']);
    expect(state().markedCount()).toBe(4);
    expect(state().markedFiles()).toEqual(
      ['b-f0', 'b-f1', 'b-f2', 'b-f3'].map((id) => ({ id, path: state().files.find((f) => f.id === id)!.path })),
    );
    // A second press at the lower threshold changes nothing for the hidden ones.
    state().markAllVisible();
    expect(state().markedCount()).toBe(4);
  });

  it('leaves the photos that could not be read to be marked one by one, in their place', () => {
    const unreadable = { width: 0, height: 0, thumbUrl: '' };
    // A readable photo may score 0 too: it is blurry, and marked.
    useBlurry.setState({ files: [blurryPhoto(0, 0, unreadable), blurryPhoto(1, 0), blurryPhoto(2, null, unreadable), blurryPhoto(3, 9)] });
    state().markAllVisible();
    expect(state().files.map((f) => [f.id, f.marked])).toEqual([['b-f0', false], ['b-f1', true], ['b-f2', false], ['b-f3', true]]);
    state().toggleMark('b-f2');
    expect(state().markedFiles().map((f) => f.id)).toEqual(['b-f1', 'b-f2', 'b-f3']);
  });

  it('lets every file be marked, the last one too, and unmarks them all', () => {
    useBlurry.setState({ files: scores(5, 200) });
    state().toggleMark('b-f0');
    state().toggleMark('b-f1');
    expect(state().markedCount()).toBe(2);
    state().toggleMark('b-f1');
    expect(state().files.map((f) => f.marked)).toEqual([true, false]);
    state().unmarkAll();
    expect(state().markedCount()).toBe(0);
  });

  it('replaces the list and the changed records, never edits them', () => {
    const files = scores(1, 2);
    useBlurry.setState({ files });
    state().toggleMark('b-f1');
    expect(state().files).not.toBe(files);
    expect(files[1]!.marked).toBe(false);
    expect(state().files[0]).toBe(files[0]);
  });
});

describe('runScan', () => {
  it('replaces the list, selects its first file, drops old marks and keeps the threshold', async () => {
    shell = installFakeShell({ scan_blurry: scores(3, 9) });
    useBlurry.setState({ files: [blurryPhoto(7, 1, { marked: true })], selectedFileId: 'b-f7', threshold: 20 });
    const run = state().runScan(params);
    // Meanwhile the previous list stays, with its marks and selection.
    expect(state()).toMatchObject({ scanning: true, selectedFileId: 'b-f7' });
    expect(state().markedCount()).toBe(1);
    await run;
    expect(shell.calls('scan_blurry')).toEqual([{ params, scanId: state().scanId }]);
    expect(state().scanId).toMatch(/^[0-9a-f]{32}-blurry-\d+$/);
    expect(ids(state().files)).toEqual(['b-f0', 'b-f1']);
    expect(state()).toMatchObject({ scanning: false, selectedFileId: 'b-f0', threshold: 20 });
    expect(state().markedCount()).toBe(0);
    // Thumbnails come through the local-file protocol.
    expect(state().files[0]!.thumbUrl).toMatch(/^app:\/\/localhost\/__asset\//);
    expect(shell.listenerCount('scan-progress')).toBe(0);
  });

  it('selects nothing after an empty answer', async () => {
    installFakeShell({ scan_blurry: [] });
    useBlurry.setState({ files: scores(1), selectedFileId: 'b-f0' });
    await state().runScan(params);
    expect(state()).toMatchObject({ files: [], selectedFileId: null });
  });

  it('stops at once, tells the back end, and ignores the stopped scan\'s answer', async () => {
    const answer = deferred<PhotoRecord[]>();
    shell = installFakeShell({ scan_blurry: () => answer.promise, cancel_scan: null });
    const before = scores(4);
    useBlurry.setState({ files: before });
    const run = state().runScan(params);
    const generation = currentBlurryGeneration();
    state().cancelScan();
    expect(currentBlurryGeneration()).toBe(generation + 1);
    expect(state().scanning).toBe(false);
    expect(shell.calls('cancel_scan')).toEqual([{}]);
    answer.resolve(scores(50, 60));
    await run;
    expect(state().files).toBe(before);
  });

  it('drops a stopped scan\'s late "cancelled" without a console line', async () => {
    const answer = deferred<PhotoRecord[]>();
    installFakeShell({ scan_blurry: () => answer.promise, cancel_scan: null });
    const run = state().runScan(params);
    state().cancelScan();
    answer.reject('cancelled');
    await run;
    expect(errors).not.toHaveBeenCalled();
    // Without a running scan, a stop does nothing.
    const generation = currentBlurryGeneration();
    state().cancelScan();
    expect(currentBlurryGeneration()).toBe(generation);
  });

  it('lets only the newest of two scans replace the list', async () => {
    const first = deferred<PhotoRecord[]>();
    const second = deferred<PhotoRecord[]>();
    const answers = [first, second];
    installFakeShell({ scan_blurry: () => answers.shift()!.promise });
    const runs = [state().runScan(params), state().runScan(params)];
    second.resolve(scores(1, 2, 3));
    first.resolve(scores(9));
    await Promise.all(runs);
    expect(ids(state().files)).toEqual(['b-f0', 'b-f1', 'b-f2']);
    expect(state().scanning).toBe(false);
  });

  it.each([
    ['a failure is logged', 'cache dir: permission denied', true],
    ['a cancellation in any letter case is not', 'Scan CANCELLED by user', false],
  ])('brings the previous list back: %s', async (_case, text, logged) => {
    installFakeShell({ scan_blurry: () => Promise.reject(text) });
    const before = scores(2, 3);
    useBlurry.setState({ files: before, selectedFileId: 'b-f1' });
    await state().runScan(params);
    expect(state()).toMatchObject({ files: before, selectedFileId: 'b-f1', scanning: false });
    expect(errors.mock.calls).toEqual(logged ? [['blurry scan failed', text]] : []);
  });

  it('is the scan the sources screen starts through the handover, which mirrors its running state', async () => {
    const answer = deferred<PhotoRecord[]>();
    shell = installFakeShell({ scan_blurry: () => answer.promise });
    const run = useScanHandover.getState().runBlurryScan(params);
    expect(useScanHandover.getState().blurryScanning).toBe(true);
    answer.resolve(scores(1));
    await run;
    expect(useScanHandover.getState().blurryScanning).toBe(false);
    expect(shell.calls('scan_blurry')).toHaveLength(1);
  });
});

describe('deleteMarkedFiles', () => {
  const report = (over: Partial<DeleteReport>): DeleteReport => ({ deleted: [], permanent: [], missing: [], failed: [], ...over });
  const path = (i: number) => blurryPhoto(i, 0).path;

  function listMarked(marked: number[], selected: string | null = 'b-f0') {
    useBlurry.setState({
      files: scores(1, 20, 40, 60).map((file, i) => ({ ...file, marked: marked.includes(i) })),
      selectedFileId: selected,
    });
  }

  it('sends every marked file, hidden ones too, and drops the deleted and missing ones', async () => {
    shell = installFakeShell({
      delete_marked: report({ deleted: [path(0), path(3)], missing: [path(2)], failed: [{ path: path(1), reason: 'busy' }] }),
    });
    listMarked([0, 1, 2, 3], 'b-f2');
    state().setThreshold(10);
    await state().deleteMarkedFiles();
    expect(shell.calls('delete_marked')).toEqual([{ paths: [path(0), path(1), path(2), path(3)] }]);
    // The refused file stays, still marked; the selection was deleted and moves to the first file.
    expect(state().files.map((f) => [f.id, f.marked])).toEqual([['b-f1', true]]);
    expect(state()).toMatchObject({
      selectedFileId: 'b-f1',
      deleting: false,
      deleteNotice: { deleted: 2, missing: 1, permanent: 0, failed: [{ path: path(1), reason: 'busy' }] },
    });
  });

  it('shows no notice when everything went to the Trash, and keeps a surviving selection', async () => {
    installFakeShell({ delete_marked: report({ deleted: [path(0)] }) });
    listMarked([0], 'b-f3');
    useBlurry.setState({ deleteNotice: { deleted: 0, missing: 1, permanent: 0, failed: [] } });
    await state().deleteMarkedFiles();
    expect(ids(state().files)).toEqual(['b-f1', 'b-f2', 'b-f3']);
    expect(state()).toMatchObject({ selectedFileId: 'b-f3', deleteNotice: null });
  });

  it('selects nothing once the last file is gone', async () => {
    installFakeShell({ delete_marked: report({ deleted: [0, 1, 2, 3].map(path), permanent: [path(1)] }) });
    listMarked([0, 1, 2, 3]);
    await state().deleteMarkedFiles();
    expect(state()).toMatchObject({ files: [], selectedFileId: null, deleteNotice: { deleted: 4, permanent: 1 } });
  });

  it('turns a rejected command into a one-line refusal and keeps every file', async () => {
    installFakeShell({ delete_marked: () => Promise.reject('delete task: worker gone') });
    listMarked([1, 2]);
    const before = state().files;
    await state().deleteMarkedFiles();
    expect(state().files).toBe(before);
    expect(state().deleteNotice).toEqual({
      deleted: 0, missing: 0, permanent: 0, failed: [{ path: '', reason: 'delete task: worker gone' }],
    });
    expect(errors.mock.calls).toEqual([['blurry delete failed', 'delete task: worker gone']]);
  });

  it('clears the notice when it starts, is busy until the answer, and refuses every change of marks meanwhile', async () => {
    const answer = deferred<DeleteReport>();
    shell = installFakeShell({ delete_marked: () => answer.promise });
    listMarked([0]);
    useBlurry.setState({ deleteNotice: { deleted: 0, missing: 2, permanent: 0, failed: [] } });
    const run = state().deleteMarkedFiles();
    expect(state()).toMatchObject({ deleting: true, deleteNotice: null });
    const sent = state().files;
    state().toggleMark('b-f3');
    state().toggleMark('b-f0');
    state().markAllVisible();
    state().unmarkAll();
    expect(state().files).toBe(sent);
    answer.resolve(report({ deleted: [path(0)] }));
    await run;
    expect(state().deleting).toBe(false);
    expect(state().files.map((f) => f.marked)).toEqual([false, false, false]);
    state().toggleMark('b-f3');
    expect(state().files.map((f) => f.marked)).toEqual([false, false, true]);
  });

  it('sends the name of the scan whose list it deletes from, and a new scan clears the notice', async () => {
    const scan = deferred<PhotoRecord[]>();
    shell = installFakeShell({ scan_blurry: () => scan.promise, delete_marked: report({}) });
    listMarked([0]);
    useBlurry.setState({ scanId: 'the-scan-shown', deleteNotice: { deleted: 0, missing: 1, permanent: 0, failed: [] } });
    const scanning = state().runScan(params);
    // The earlier notice goes with the new scan; the list shown stays that of the earlier one.
    expect(state()).toMatchObject({ deleteNotice: null, scanId: 'the-scan-shown' });
    await state().deleteMarkedFiles();
    expect(shell.calls('delete_marked')).toEqual([{ paths: [path(0)], scanId: 'the-scan-shown' }]);
    scan.resolve([]);
    await scanning;
    expect(state().scanId).toBe(shell.calls('scan_blurry')[0]!.scanId);
  });

  it('ends on the list of a scan that answered while it ran, without the files it removed', async () => {
    const deleted = deferred<DeleteReport>();
    const scan = deferred<PhotoRecord[]>();
    shell = installFakeShell({ delete_marked: () => deleted.promise, scan_blurry: () => scan.promise });
    listMarked([0, 2]);
    const run = state().deleteMarkedFiles();
    const scanned = state().runScan(params);
    // The new scan numbers its files anew: b-f0 is now another photo, and the deleted
    // photos 0 and 2 are still among its answer.
    const answer = [blurryPhoto(2, 40), blurryPhoto(7, 5, { id: 'b-f0' }), blurryPhoto(0, 1, { id: 'b-f1' })];
    scan.resolve(answer);
    await scanned;
    deleted.resolve(report({ deleted: [path(0)], missing: [path(2)] }));
    await run;
    expect(state().files.map((f) => [f.id, f.path])).toEqual([['b-f0', path(7)]]);
    expect(state().selectedFileId).toBe('b-f0');
  });

  it('keeps the files it removed out of the answer of a scan that was running when it ended', async () => {
    const scan = deferred<PhotoRecord[]>();
    shell = installFakeShell({ delete_marked: report({ deleted: [path(1)] }), scan_blurry: () => scan.promise });
    listMarked([1]);
    const scanned = state().runScan(params);
    await state().deleteMarkedFiles();
    scan.resolve(scores(1, 20, 40));
    await scanned;
    expect(ids(state().files)).toEqual(['b-f0', 'b-f2']);
  });

  it('does nothing without a marked file', async () => {
    shell = installFakeShell({ delete_marked: report({}) });
    listMarked([]);
    useBlurry.setState({ deleteNotice: { deleted: 0, missing: 1, permanent: 0, failed: [] } });
    await state().deleteMarkedFiles();
    expect(shell.calls('delete_marked')).toEqual([]);
    expect(state().deleteNotice).not.toBeNull();
    state().dismissDeleteNotice();
    expect(state().deleteNotice).toBeNull();
  });
});

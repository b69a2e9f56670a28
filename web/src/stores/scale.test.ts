// The work of the results store and the screen's layout grows with the size of the result, not
// with its square. Measured by counting reads of the records, never by a clock: a doubled result
// must cost about twice the reads. Timings are in bench/.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { PhotoGroup, ScanParams, ScanResult } from '../bridge/records';
import { layoutGroups } from '../screens/results/layout';
import { installFakeShell, removeFakeShell } from '../test/fakeShell';
import { deferred, group, nextFrame } from '../test/records';
import { summarizeGroups } from '../utils/format';
import { selectionRules } from './markingRules';
import { useResults } from './results';

let reads = 0;

/** A record or group that counts every read of its fields. */
function counted<T extends object>(record: T): T {
  return new Proxy(record, {
    get(target, key, receiver) {
      reads++;
      return Reflect.get(target, key, receiver);
    },
  });
}

/** `count` groups of four photos, the best first; every record counts its reads. */
function bigResult(count: number): PhotoGroup[] {
  return Array.from({ length: count }, (_, g) => {
    const base = group(g + 1, 4, (f) => ({ mtime: (g * 7 + f * 13) % 50, size: 1000 + ((g + f * 3) % 9) }));
    return counted({ id: base.id, files: base.files.map(counted) });
  });
}

/** The reads that `work` makes on a result of n groups and on one of 2n groups. */
function readsAt(n: number, work: (groups: PhotoGroup[]) => void): [number, number] {
  const measure = (size: number) => {
    const groups = bigResult(size);
    reads = 0;
    work(groups);
    return reads;
  };
  return [measure(n), measure(2 * n)];
}

const state = () => useResults.getState();
const scanParams: ScanParams = {
  folders: [], files: [], fileScope: 'photos', comparisonMethod: 'exact', accuracy: 'medium',
  matchingLevel: 60, bitmapSize: 64, timeInterval: 30, gps: 5, includeRotated: false, includeFlipped: false,
};
const load = (groups: PhotoGroup[]) => useResults.setState({ result: summarizeGroups(groups), selectedFileId: null });

// Half of 5,000 groups of four: 10,000 photos, then 20,000.
const half = 2500;

const work: [string, (groups: PhotoGroup[]) => void][] = [
  ['Auto Mark', (groups) => { load(groups); reads = 0; state().autoMark(); }],
  ['UnMark all', (groups) => { load(groups); reads = 0; state().unmarkAll(); }],
  ...selectionRules.map((rule): [string, (groups: PhotoGroup[]) => void] => [
    `the rule ${rule}`,
    (groups) => { load(groups); reads = 0; state().applySelectionRule(rule); },
  ]),
  ['a toggle of the last file', (groups) => { load(groups); reads = 0; state().toggleMark(groups.at(-1)!.files[3]!.id); }],
  ['the marked files and their count', (groups) => { load(groups); reads = 0; state().markedFiles(); state().markedCount(); }],
  ['finding the selected file', (groups) => {
    load(groups);
    state().selectFile(groups.at(-1)!.files[2]!.id);
    reads = 0;
    for (let i = 0; i < 50; i++) state().getSelectedFile();
  }],
  ['the totals', (groups) => { summarizeGroups(groups); }],
  ['the layout of the large view', (groups) => { layoutGroups(groups, 'large', 1200); }],
  ['the layout of the table', (groups) => { layoutGroups(groups, 'table', 1200); }],
];

describe('a result of 5,000 groups and 20,000 photos', () => {
  beforeEach(() => useResults.setState({ result: null, scanning: false, progress: null, selectedFileId: null }));

  it.each(work)('%s reads each record a bounded number of times', (_, action) => {
    const [small, large] = readsAt(half, action);
    expect(large).toBeLessThanOrEqual(2.2 * small + 100);
  });

  it('finds the selected file again without a new pass over the files', () => {
    const groups = bigResult(half);
    load(groups);
    state().selectFile(groups.at(-1)!.files[2]!.id);
    state().getSelectedFile();
    reads = 0;
    for (let i = 0; i < 1000; i++) state().getSelectedFile();
    expect(reads).toBeLessThan(1000);
  });
});

describe('streaming 5,000 groups', () => {
  afterEach(() => removeFakeShell());

  it('merges the streamed groups with the answer in one pass', async () => {
    const mergeReads = async (size: number) => {
      const answer = deferred<ScanResult>();
      installFakeShell({ scan: () => answer.promise, cancel_scan: null });
      const done = state().runScan(scanParams);
      await new Promise((resolve) => setTimeout(resolve, 0));
      // As if every group had streamed in; the answer lists them in reverse.
      const streamed = bigResult(size);
      useResults.setState({ result: summarizeGroups(streamed) });
      const plain = streamed.map((g) => ({ id: g.id, files: g.files.map((f) => ({ ...f })) })).reverse();
      reads = 0;
      answer.resolve(summarizeGroups(plain));
      await done;
      expect(state().result!.groups[0]!.id).toBe(`g${size}`);
      return reads;
    };
    const small = await mergeReads(half);
    const large = await mergeReads(2 * half);
    expect(large).toBeLessThanOrEqual(2.2 * small + 100);
  });

  it('changes the state once per frame, not once per group, and keeps every group', async () => {
    const answer = deferred<ScanResult>();
    const shell = installFakeShell({ scan: () => answer.promise, cancel_scan: null });
    const done = state().runScan(scanParams);
    await new Promise((resolve) => setTimeout(resolve, 0));
    let changes = 0;
    const stop = useResults.subscribe(() => changes++);
    const groups = Array.from({ length: 5000 }, (_, g) => group(g + 1, 4));
    // Ten bursts, a frame after each.
    for (let burst = 0; burst < 10; burst++) {
      for (const g of groups.slice(burst * 500, (burst + 1) * 500)) shell.emit('scan-group', g);
      await nextFrame();
    }
    expect(changes).toBe(10);
    expect(state().result!.groups).toHaveLength(5000);
    expect(state().result!.totalDuplicates).toBe(15_000);
    expect(state().result).toEqual(summarizeGroups(state().result!.groups));
    answer.resolve(summarizeGroups(groups));
    await done;
    expect(changes).toBe(11);
    stop();
  });
});

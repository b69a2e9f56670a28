import { beforeEach, describe, expect, it } from 'vitest';
import type { PhotoGroup, PhotoRecord } from '../bridge/records';
import { group, photo } from '../test/records';
import { summarizeGroups } from '../utils/format';
import { applyRuleToGroups, autoMarkGroups, markAllExcept, pickKeeper, selectionRules, toggleWithGuard, unmarkGroups } from './markingRules';
import { useResults } from './results';

const marks = (groups: PhotoGroup[]) => groups.map((g) => g.files.map((f) => f.marked));
const groupOf = (...files: Partial<PhotoRecord>[]): PhotoGroup => ({ id: 'g1', files: files.map((changes, f) => photo(1, f, changes)) });

describe('toggleWithGuard', () => {
  it.each<[string, boolean[], string, boolean[]]>([
    ['refuses to mark the last unmarked file', [false, true], 'g1-f0', [false, true]],
    ['unmarks a marked file', [false, true], 'g1-f1', [false, false]],
    ['unmarks even the last marked file', [true, false], 'g1-f0', [false, false]],
    ['unmarks one of two marked beside the only unmarked one', [false, true, true], 'g1-f1', [false, false, true]],
    ['marks it again while another stays unmarked', [false, false, true], 'g1-f1', [false, true, true]],
    ['leaves the group alone for an id it does not hold', [false, true], 'g9-f0', [false, true]],
  ])('%s', (_, before, id, after) => {
    const groups = [groupOf(...before.map((marked) => ({ marked })))];
    expect(marks(toggleWithGuard(groups, id))).toEqual([after]);
  });

  it('takes over the groups it does not change', () => {
    const groups = [group(1), group(2), group(3)];
    const next = toggleWithGuard(groups, 'g2-f1');
    expect(next[0]).toBe(groups[0]);
    expect(next[2]).toBe(groups[2]);
    expect(next[1]).not.toBe(groups[1]);
    // The record of the file that did not change is taken over too; the input is left as it was.
    expect(next[1]!.files[0]).toBe(groups[1]!.files[0]);
    expect(groups[1]!.files[1]!.marked).toBe(true);
  });
});

describe('pickKeeper', () => {
  it.each<[string, Partial<PhotoRecord>[], (typeof selectionRules)[number], string]>([
    ['newest', [{ mtime: 10 }, { mtime: 30 }, { mtime: 20 }], 'keepNewest', 'g1-f1'],
    ['oldest', [{ mtime: 10 }, { mtime: 5 }, { mtime: 5 }], 'keepOldest', 'g1-f1'],
    ['largest', [{ size: 10 }, { size: 10 }, { size: 11 }], 'keepLargest', 'g1-f2'],
    ['highest resolution', [{ width: 800, height: 600 }, { width: 1600, height: 1200 }], 'keepHighestResolution', 'g1-f1'],
    ['the first of equal times', [{ mtime: 7 }, { mtime: 7 }, { mtime: 7 }], 'keepNewest', 'g1-f0'],
    ['the first of 4000 x 3000 and 3000 x 4000', [{ width: 3000, height: 4000 }, { width: 4000, height: 3000 }], 'keepHighestResolution', 'g1-f0'],
    ['a photo over a file without image data', [{ width: 0, height: 0 }, { width: 10, height: 10 }], 'keepHighestResolution', 'g1-f1'],
    ['the first when no file has image data', [{ width: 0, height: 0 }, { width: 0, height: 0 }], 'keepHighestResolution', 'g1-f0'],
  ])('keeps the %s', (_, files, rule, keeper) => {
    expect(pickKeeper(groupOf(...files), rule)).toBe(keeper);
  });
});

describe('markAllExcept', () => {
  it('unmarks the keeper whatever its mark and marks the rest', () => {
    expect(marks([markAllExcept(groupOf({ marked: true }, { marked: false }, { marked: true }), 'g1-f0')])).toEqual([[false, true, true]]);
  });
});

describe('marking actions of the results store', () => {
  const state = () => useResults.getState();
  const setGroups = (groups: PhotoGroup[]) => useResults.setState({ result: summarizeGroups(groups) });

  beforeEach(() => useResults.setState({ result: null }));

  it('"Auto Mark" keeps the best photo, or the highest resolution where there is none, and marks the rest', () => {
    setGroups([
      // The user unmarked everything; the third file failed to decode and has no data.
      groupOf({ marked: false }, { marked: false, isBest: false }, { marked: false, width: 0, height: 0 }),
      { id: 'g2', files: [photo(2, 0, { isBest: false, width: 10, height: 10 }), photo(2, 1, { isBest: false, marked: false })] },
      { id: 'g3', files: [photo(3, 0, { isBest: false, marked: true }), photo(3, 1, { isBest: true, marked: true })] },
    ]);
    state().autoMark();
    expect(marks(state().result!.groups)).toEqual([[false, true, true], [true, false], [true, false]]);
    expect(state().result!.spaceToSaveBytes).toBe(2000 + 3000 + 1000 + 1000);
  });

  it('"Keep Largest" may mark the best photo, which stays the best photo', () => {
    setGroups([groupOf({ size: 10 }, { size: 99 })]);
    state().applySelectionRule('keepLargest');
    const files = state().result!.groups[0]!.files;
    expect(files.map((f) => [f.marked, f.isBest])).toEqual([[true, true], [false, false]]);
    expect(state().result!.spaceToSaveBytes).toBe(10);
  });

  it('"UnMark all" keeps the count of duplicates and saves no space', () => {
    setGroups([group(1, 3), group(2)]);
    state().unmarkAll();
    expect(marks(state().result!.groups)).toEqual([[false, false, false], [false, false]]);
    expect(state().result).toMatchObject({ totalDuplicates: 3, spaceToSaveBytes: 0 });
  });

  it('a refused toggle changes neither marks nor totals', () => {
    setGroups([groupOf({ marked: false }, { marked: true })]);
    const before = state().result;
    state().toggleMark('g1-f0');
    expect(state().result).toBe(before);
  });

  it('every action without a result changes nothing', () => {
    const before = state();
    state().toggleMark('g1-f0');
    state().autoMark();
    state().unmarkAll();
    for (const rule of selectionRules) state().applySelectionRule(rule);
    expect(state()).toBe(before);
  });

  it('never marks a whole group, whatever is done in whatever order', () => {
    // A seeded walk over random groups and random actions.
    let seed = 7;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2 ** 31;
      return seed % n;
    };
    const groups = Array.from({ length: 30 }, (_, g) =>
      group(g, 1 + random(5), () => ({
        isBest: random(4) === 0,
        marked: random(2) === 0,
        mtime: random(3),
        size: random(3),
        width: random(3) * 100,
        height: 100,
      })),
    );
    // Even a proposal with a whole group marked is mended by any rule and never made by a toggle.
    setGroups(groups);
    const everyId = groups.flatMap((g) => g.files.map((f) => f.id));
    const wholeGroupsMarked = () => state().result!.groups.filter((g) => g.files.every((f) => f.marked)).map((g) => g.id);
    const initiallyWhole = new Set(wholeGroupsMarked());
    const actions = [
      () => state().autoMark(),
      () => state().unmarkAll(),
      ...selectionRules.map((rule) => () => state().applySelectionRule(rule)),
    ];
    for (let step = 0; step < 2000; step++) {
      if (random(4) === 0) {
        actions[random(actions.length)]!();
        initiallyWhole.clear();
      } else state().toggleMark(everyId[random(everyId.length)]!);
      expect(wholeGroupsMarked().filter((id) => !initiallyWhole.has(id))).toEqual([]);
      const result = state().result!;
      expect(result).toEqual(summarizeGroups(result.groups));
    }
  });
});

describe('the pure group functions', () => {
  it('leave groups and records that keep their marks as they were', () => {
    const groups = [group(1), groupOf({ marked: false }, { marked: false })];
    const unmarked = unmarkGroups(groups);
    expect(unmarked[1]).toBe(groups[1]);
    const auto = autoMarkGroups([group(1)]);
    expect(auto[0]!.files).toEqual(group(1).files);
    const rule = applyRuleToGroups(groups, 'keepOldest');
    expect(rule[0]!.files[0]).toBe(groups[0]!.files[0]);
  });
});

// How the marks of a duplicate result change. Every function answers new groups and takes
// over unchanged the groups and records it does not touch, so that the cards drawn for them
// need not be drawn again. All of them are one pass over the files.
import type { PhotoGroup, PhotoRecord } from '../bridge/records';

export type SelectionRule = 'keepNewest' | 'keepOldest' | 'keepLargest' | 'keepHighestResolution';

export const selectionRules: readonly SelectionRule[] = ['keepNewest', 'keepOldest', 'keepLargest', 'keepHighestResolution'];

const withMark = (file: PhotoRecord, marked: boolean): PhotoRecord => (file.marked === marked ? file : { ...file, marked });

/** The group with the files' marks set by `markOf`; the same object when no mark changes. */
function remark(group: PhotoGroup, markOf: (file: PhotoRecord) => boolean): PhotoGroup {
  let files: PhotoRecord[] | null = null;
  group.files.forEach((file, index) => {
    const marked = markOf(file);
    if (file.marked === marked) return;
    files ??= group.files.slice();
    files[index] = withMark(file, marked);
  });
  return files ? { ...group, files } : group;
}

/** Flips the file's mark, unless that would leave its group without an unmarked file. */
export function toggleWithGuard(groups: readonly PhotoGroup[], id: string): PhotoGroup[] {
  return groups.map((group) => {
    const index = group.files.findIndex((file) => file.id === id);
    if (index < 0) return group;
    const file = group.files[index]!;
    const marking = !file.marked;
    if (marking && !group.files.some((other, i) => i !== index && !other.marked)) return group;
    const files = group.files.slice();
    files[index] = withMark(file, marking);
    return { ...group, files };
  });
}

const pixels = (file: PhotoRecord) => file.width * file.height;

const better: Record<SelectionRule, (file: PhotoRecord, candidate: PhotoRecord) => boolean> = {
  keepNewest: (file, candidate) => file.mtime > candidate.mtime,
  keepOldest: (file, candidate) => file.mtime < candidate.mtime,
  keepLargest: (file, candidate) => file.size > candidate.size,
  keepHighestResolution: (file, candidate) => pixels(file) > pixels(candidate),
};

/** The id of the file the rule keeps; on a tie the earlier file stays. */
export function pickKeeper(group: PhotoGroup, rule: SelectionRule): string {
  const first = group.files[0];
  if (!first) return '';
  let candidate = first;
  for (const file of group.files) if (better[rule](file, candidate)) candidate = file;
  return candidate.id;
}

/** Every file marked but the keeper, which ends unmarked whatever its mark was. */
export function markAllExcept(group: PhotoGroup, keeperId: string): PhotoGroup {
  return remark(group, (file) => file.id !== keeperId);
}

/** The best photo is kept; a group without one keeps its file of highest resolution. */
export function autoMarkGroups(groups: readonly PhotoGroup[]): PhotoGroup[] {
  return groups.map((group) => {
    const best = group.files.find((file) => file.isBest);
    return markAllExcept(group, best ? best.id : pickKeeper(group, 'keepHighestResolution'));
  });
}

export function applyRuleToGroups(groups: readonly PhotoGroup[], rule: SelectionRule): PhotoGroup[] {
  return groups.map((group) => markAllExcept(group, pickKeeper(group, rule)));
}

export function unmarkGroups(groups: readonly PhotoGroup[]): PhotoGroup[] {
  return groups.map((group) => remark(group, () => false));
}

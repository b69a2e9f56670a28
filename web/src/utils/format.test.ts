import { describe, expect, it } from 'vitest';
import type { PhotoGroup, PhotoRecord } from '../bridge/records';
import {
  appTitle,
  formatDateTime,
  formatMegabytes,
  formatResolution,
  formatSize,
  isPhotoScope,
  scopeKey,
  summarizeGroups,
} from './format';

describe('formatSize', () => {
  it.each<[number, string]>([
    [0, '0 KB'],
    [-5, '0 KB'],
    [Number.NaN, '0 KB'],
    [1, '1 B'],
    [512, '512 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '2 KB'], // kilobytes are whole, a half rounds up
    [10_240, '10 KB'],
    [1_048_575, '1024 KB'],
    [1_048_576, '1.00 MB'],
    [1_572_864, '1.50 MB'],
    [15_728_640, '15.0 MB'],
    [157_286_400, '150 MB'],
    [1024 ** 3, '1.00 GB'],
    [1024 ** 4 * 5.125, '5.13 TB'],
    [1024 ** 4 * 2048, '2048 TB'], // no unit beyond TB
  ])('%d bytes give %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe('formatMegabytes', () => {
  it.each<[number, string]>([
    [0, '0.0 MB'],
    [1_572_864, '1.5 MB'],
    [52_428, '0.0 MB'],
    [52_429, '0.1 MB'],
    [3 * 1_048_576 * 1024, '3072.0 MB'],
  ])('%d bytes give %s', (bytes, text) => {
    expect(formatMegabytes(bytes)).toBe(text);
  });
});

describe('formatDateTime', () => {
  it('writes local time with zero-padded fields', () => {
    expect(formatDateTime(new Date(2024, 2, 9, 9, 5, 59).getTime())).toBe('2024-03-09 09:05');
    expect(formatDateTime(new Date(2024, 11, 31, 23, 59).getTime())).toBe('2024-12-31 23:59');
  });

  it('shows 0 as the first minute of 1970 in local time', () => {
    const epoch = new Date(0);
    const pad = (n: number) => String(n).padStart(2, '0');
    expect(formatDateTime(0)).toBe(
      `${epoch.getFullYear()}-${pad(epoch.getMonth() + 1)}-${pad(epoch.getDate())} ${pad(epoch.getHours())}:${pad(epoch.getMinutes())}`,
    );
  });

  it.each([Number.NaN, Number.POSITIVE_INFINITY, 8.65e15, null, undefined])('gives an em dash for %s', (value) => {
    expect(formatDateTime(value)).toBe('—');
  });
});

describe('scope and wording', () => {
  it.each([
    ['photos', true, 'sources.addPhotos'],
    ['photosVideo', false, 'sources.addPhotosFiles'],
    ['all', false, 'sources.addPhotosFiles'],
  ] as const)('%s', (scope, photo, key) => {
    expect(isPhotoScope(scope)).toBe(photo);
    expect(scopeKey('sources.addPhotos', scope)).toBe(key);
  });

  it('formats a resolution and takes the title from the table', () => {
    expect(formatResolution(800, 600)).toBe('800 x 600');
    expect(appTitle((key) => (key === 'app.name' ? 'Pelisto' : key))).toBe('Pelisto');
  });
});

describe('summarizeGroups', () => {
  const file = (size: number, marked: boolean) => ({ size, marked }) as PhotoRecord;
  const group = (...files: PhotoRecord[]): PhotoGroup => ({ id: 'g', files });

  it('counts all but one file per group and sums the marked sizes', () => {
    const groups = [group(file(10, false), file(20, true), file(30, true)), group(file(5, false)), group()];
    expect(summarizeGroups(groups)).toEqual({ groups, totalDuplicates: 2, spaceToSaveBytes: 50 });
    expect(summarizeGroups(groups).groups).toBe(groups);
  });

  it('gives zeros for no groups', () => {
    expect(summarizeGroups([])).toEqual({ groups: [], totalDuplicates: 0, spaceToSaveBytes: 0 });
  });
});

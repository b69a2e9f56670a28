// Numbers, sizes, dates and units are shown the same in every interface language.
import type { FileScope, PhotoGroup, ScanResult } from '../bridge/records';

const sizeUnits = ['B', 'KB', 'MB', 'GB', 'TB'] as const;

/** Half rounds up; trailing zeros stay. */
function fixed(value: number, decimals: number): string {
  const scale = 10 ** decimals;
  return (Math.round(value * scale) / scale).toFixed(decimals);
}

/** 512 B, 2 KB, 1.50 MB, 15.0 MB, 150 MB: bytes and kilobytes are always whole. */
export function formatSize(bytes: number): string {
  if (!(bytes > 0)) return '0 KB';
  let unit = 0;
  // Counting up rather than taking a logarithm keeps exact powers of 1024 in their own unit.
  while (unit < sizeUnits.length - 1 && bytes >= 1024 ** (unit + 1)) unit++;
  const value = bytes / 1024 ** unit;
  const decimals = unit <= 1 || value >= 100 ? 0 : value >= 10 ? 1 : 2;
  return `${fixed(value, decimals)} ${sizeUnits[unit]}`;
}

export function formatMegabytes(bytes: number): string {
  return `${fixed(bytes / 1_048_576, 1)} MB`;
}

const pad = (n: number) => String(n).padStart(2, '0');

/** Local time as 2024-03-09 17:05; anything that is no valid time gives an em dash. */
export function formatDateTime(milliseconds: number | null | undefined): string {
  if (typeof milliseconds !== 'number' || !Number.isFinite(milliseconds)) return '—';
  const date = new Date(milliseconds);
  if (Number.isNaN(date.getTime())) return '—';
  const year = String(date.getFullYear()).padStart(4, '0');
  return `${year}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

export function formatResolution(width: number, height: number): string {
  return `${width} x ${height}`;
}

export function isPhotoScope(fileScope: FileScope): boolean {
  return fileScope === 'photos';
}

/** The wording of a key for the scope: its "Files" twin outside the photo scope. */
export function scopeKey(key: string, fileScope: FileScope): string {
  return isPhotoScope(fileScope) ? key : `${key}Files`;
}

/** The result of the groups with both totals taken from the current marks. */
export function summarizeGroups(groups: PhotoGroup[]): ScanResult {
  let totalDuplicates = 0;
  let spaceToSaveBytes = 0;
  for (const group of groups) {
    totalDuplicates += Math.max(0, group.files.length - 1);
    for (const file of group.files) if (file.marked) spaceToSaveBytes += file.size;
  }
  return { groups, totalDuplicates, spaceToSaveBytes };
}

export function appTitle(t: (key: string) => string): string {
  return t('app.name');
}

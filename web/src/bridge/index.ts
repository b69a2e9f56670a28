// The page's only road to the back end and to the shell's dialogs, file writing and locale.
// Outside the shell (a plain browser while working on the page) every function answers
// sample data instead, so that the screens can be looked at.
import type {
  DeleteNotice,
  DeleteOutcome,
  DeletePreview,
  DeleteProgress,
  DeleteReport,
  DeleteTarget,
  FileScope,
  LeftAsideFile,
  OpenDialogOptions,
  PathInfo,
  PhotoGroup,
  PhotoRecord,
  SaveDialogOptions,
  ScanParams,
  ScanProgress,
  ScanResult,
} from './records';
import * as samples from './samples';
import { shellInterface, type ShellInterface, type Unlisten } from './shell';
import { pathUrlComponent, shownText, unsendableUnit } from '../utils/pathText';

export type * from './records';

export function isInShell(): boolean {
  return shellInterface() !== undefined;
}

function shell(): ShellInterface | undefined {
  return shellInterface();
}

// --- paths sent ---

const unitCode = (unit: number) => unit.toString(16).toUpperCase();

/**
 * Refuses, with an error text, a path that the shell cannot read back (a lone surrogate that
 * names no byte): the call could not say which file it means.
 */
function sendable<T extends readonly string[]>(paths: T): T {
  for (const path of paths) {
    const unit = unsendableUnit(path);
    if (unit !== null)
      throw `the path ${shownText(path)} cannot be sent: its lone surrogate U+${unitCode(unit)} names no byte of a file name`;
  }
  return paths;
}

// The shell judges the params' shape: only the paths found in them are looked at here.
const scanPaths = (params: ScanParams) => [
  ...(params.folders ?? []).map((folder) => folder.path),
  ...(params.files ?? []),
];

// --- local files ---

const localFilePrefix = 'app://localhost/__asset/';

/**
 * The URL through which the web view loads the file at `path`. The shell's protocol decodes the
 * escapes to bytes, so a name that is not UTF-8 is reached as it is on the disk.
 */
export function localFileUrl(path: string): string {
  return localFilePrefix + pathUrlComponent(path);
}

/**
 * The web view keeps a picture it has loaded under its address for as long as the page lives,
 * whatever the answer's headers say: a photo replaced on disk by another of the same size and
 * times, scanned again, would show the old picture. Every scan's addresses carry a version of
 * their own, so what a scan names is loaded anew from the disk.
 */
let scanVersion = 0;
const versionQuery = () => `?v=${scanVersion}`;

/** The URL of the photo's own file (not its thumbnail), for the enlarged preview. */
export function fullImageUrl(record: Pick<PhotoRecord, 'path' | 'thumbUrl'>): string {
  if (!isInShell()) return samples.samplePicture(record.path, 1200, 900);
  // The version of the scan that named the photo, which its thumbnail's address carries.
  const at = record.thumbUrl.lastIndexOf('?v=');
  return localFileUrl(record.path) + (at >= 0 ? record.thumbUrl.slice(at) : '');
}

// A photo whose analysis failed has no thumbnail and keeps the empty text.
function convertThumbnail(record: PhotoRecord): void {
  if (record.thumbUrl) record.thumbUrl = localFileUrl(record.thumbUrl) + versionQuery();
}

function convertGroup(group: PhotoGroup): void {
  group.files.forEach(convertThumbnail);
}

// --- scans ---

// A command without a scan's name is one the back end can place in no scan: a delete of it is
// refused whole.
function withScanId(args: Record<string, unknown>, scanId: string | null | undefined): Record<string, unknown> {
  return scanId ? { ...args, scanId } : args;
}

/** With the name `scanId` the back end keeps the scan's results under, for the deletes from them. */
export async function callScan(params: ScanParams, scanId?: string): Promise<ScanResult> {
  const s = shell();
  if (!s) return samples.later(samples.scanResult(params));
  sendable(scanPaths(params));
  scanVersion += 1;
  const result = (await s.invoke('scan', withScanId({ params }, scanId))) as ScanResult;
  result.groups.forEach(convertGroup);
  return result;
}

export async function callScanBlurry(params: ScanParams, scanId?: string): Promise<PhotoRecord[]> {
  const s = shell();
  if (!s) return samples.later(samples.blurryRecords());
  sendable(scanPaths(params));
  scanVersion += 1;
  const records = (await s.invoke('scan_blurry', withScanId({ params }, scanId))) as PhotoRecord[];
  records.forEach(convertThumbnail);
  return records;
}

/** Not awaited by its callers; a failure is not reported. */
export async function callCancelScan(): Promise<void> {
  const s = shell();
  if (!s) return;
  try {
    await s.invoke('cancel_scan', {});
  } catch {
    // The stores have already moved on.
  }
}

export async function onScanProgress(handler: (progress: ScanProgress) => void): Promise<Unlisten> {
  const s = shell();
  if (!s) return () => {};
  return s.listen<ScanProgress>('scan-progress', (event) => handler(event.payload));
}

export async function onScanGroup(handler: (group: PhotoGroup) => void): Promise<Unlisten> {
  const s = shell();
  if (!s) return () => {};
  return s.listen<PhotoGroup>('scan-group', (event) => {
    convertGroup(event.payload);
    handler(event.payload);
  });
}

// --- sources ---

export async function callInspectPaths(paths: string[], fileScope: FileScope = 'photos'): Promise<PathInfo[]> {
  if (paths.length === 0) return [];
  const s = shell();
  if (!s) return samples.later(samples.inspect(paths, fileScope));
  return (await s.invoke('inspect_paths', { paths: sendable(paths), fileScope })) as PathInfo[];
}

// --- deletion ---

const pathsOf = (files: readonly DeleteTarget[]) => files.map((file) => file.path);

/** A failed preview never blocks the delete that follows it. */
export async function callDeletePreview(files: readonly DeleteTarget[]): Promise<DeletePreview> {
  const s = shell();
  if (!s) return samples.later({ permanentCount: 0, permanentVolumes: [] });
  try {
    return (await s.invoke('delete_preview', { paths: sendable(pathsOf(files)) })) as DeletePreview;
  } catch (error) {
    console.error('delete preview failed', error);
    return { permanentCount: 0, permanentVolumes: [] };
  }
}

/** Paths are compared as the exact texts the page sent. */
export function deleteOutcome(files: readonly DeleteTarget[], report: DeleteReport): DeleteOutcome {
  const deleted = new Set(report.deleted);
  const gone = new Set([...report.deleted, ...report.missing]);
  const removed = files.filter((file) => gone.has(file.path));
  return {
    removedIds: removed.map((file) => file.id),
    removedPaths: [...new Set(removed.map((file) => file.path))],
    deletedIds: files.filter((file) => deleted.has(file.path)).map((file) => file.id),
    missingCount: report.missing.length,
    permanentCount: report.permanent.length,
    failed: report.failed,
  };
}

/** `scanId` names the scan the files come from: the back end judges the delete by its groups. */
export async function callDeleteMarked(files: readonly DeleteTarget[], scanId?: string | null): Promise<DeleteOutcome> {
  const s = shell();
  const paths = pathsOf(files);
  const report = s
    ? ((await s.invoke('delete_marked', withScanId({ paths: sendable(paths) }, scanId))) as DeleteReport)
    : await samples.later(samples.deleteReport(paths));
  return deleteOutcome(files, report);
}

const isProgress = (payload: unknown): payload is DeleteProgress =>
  typeof payload === 'object' &&
  payload !== null &&
  Number.isInteger((payload as Record<string, unknown>).handled) &&
  Number.isInteger((payload as Record<string, unknown>).total);

/** Now and then while a delete runs: how many of its files are handled. */
export async function onDeleteProgress(handler: (progress: DeleteProgress) => void): Promise<Unlisten> {
  const s = shell();
  if (!s) return () => {};
  return s.listen<unknown>('delete-progress', (event) => {
    if (isProgress(event.payload)) handler({ handled: event.payload.handled, total: event.payload.total });
  });
}

/** None when every file went to the Trash. */
export function toDeleteNotice(outcome: DeleteOutcome): DeleteNotice | null {
  if (outcome.missingCount === 0 && outcome.failed.length === 0 && outcome.permanentCount === 0) return null;
  return {
    deleted: outcome.deletedIds.length,
    missing: outcome.missingCount,
    permanent: outcome.permanentCount,
    failed: outcome.failed,
  };
}

// --- files left aside ---

const isLeftAsideFile = (entry: unknown): entry is LeftAsideFile =>
  typeof entry === 'object' &&
  entry !== null &&
  ['folder', 'name', 'aside'].every((key) => typeof (entry as Record<string, unknown>)[key] === 'string');

// Only whole entries are shown: one the page cannot name is no use to the user.
const leftAsideList = (answer: unknown): LeftAsideFile[] =>
  Array.isArray(answer)
    ? answer
        .filter(isLeftAsideFile)
        .map(({ folder, name, aside, checked, gone, key }) => ({
          folder,
          name,
          aside,
          checked: checked !== false,
          gone: gone === true,
          key: typeof key === 'string' ? key : '',
        }))
    : [];

/** The files the program could not put back under their own names; a failure answers none. */
export async function callLeftAside(): Promise<LeftAsideFile[]> {
  const s = shell();
  if (!s) return samples.later([]);
  try {
    return leftAsideList(await s.invoke('left_aside', {}));
  } catch (error) {
    console.error('left aside list failed', error);
    return [];
  }
}

/**
 * Lets go of a file left aside whose folder shows neither of its names: the list that remains, or
 * why the back end kept it (the file was found again, or its folder could not be looked at).
 */
export async function callDismissLeftAside(key: string): Promise<{ files: LeftAsideFile[] } | { error: string }> {
  const s = shell();
  if (!s) return samples.later({ files: [] });
  try {
    return { files: leftAsideList(await s.invoke('dismiss_left_aside', { key })) };
  } catch (error) {
    return { error: String(error) };
  }
}

/** Each change of the list of files left aside, the whole list each time. */
export async function onLeftAside(handler: (files: LeftAsideFile[]) => void): Promise<Unlisten> {
  const s = shell();
  if (!s) return () => {};
  return s.listen<unknown>('left-aside', (event) => handler(leftAsideList(event.payload)));
}

// --- dialogs, files, locale ---

export async function showOpenDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  const s = shell();
  if (!s) return samples.later(samples.openDialogAnswer(options));
  return (await s.invoke('plugin:dialog|open', { options })) as string | string[] | null;
}

export async function showSaveDialog(options: SaveDialogOptions): Promise<string | null> {
  const s = shell();
  if (!s) return samples.later(options.defaultPath ?? null);
  return (await s.invoke('plugin:dialog|save', { options })) as string | null;
}

export const photoExtensions = ['jpg', 'jpeg', 'png', 'bmp', 'gif', 'tiff', 'tif', 'webp', 'heic', 'heif'];
export const videoExtensions = [
  'mp4', 'mov', 'avi', 'mkv', 'wmv', 'flv', 'webm', 'm4v', 'mpg', 'mpeg', '3gp', 'm2ts', 'ts', 'vob', 'ogv', 'mts',
];

function asList(answer: string | string[] | null): string[] {
  if (answer === null || answer === undefined) return [];
  return Array.isArray(answer) ? answer : [answer];
}

/** A cancelled or failed dialog gives an empty list. */
export async function pickFolders(): Promise<string[]> {
  try {
    return asList(await showOpenDialog({ directory: true, multiple: true }));
  } catch {
    return [];
  }
}

/** The dialog offers no camera RAW extension: such photos come in through folders and drops. */
export function fileDialogOptions(fileScope: FileScope): OpenDialogOptions {
  switch (fileScope) {
    case 'photos':
      return { multiple: true, filters: [{ name: 'Photos', extensions: [...photoExtensions] }] };
    case 'photosVideo':
      return {
        multiple: true,
        filters: [{ name: 'Photos and videos', extensions: [...photoExtensions, ...videoExtensions] }],
      };
    default:
      return { multiple: true };
  }
}

/** A cancelled or failed dialog gives an empty list. */
export async function pickFiles(fileScope: FileScope): Promise<string[]> {
  try {
    return asList(await showOpenDialog(fileDialogOptions(fileScope)));
  } catch {
    return [];
  }
}

export async function writeTextToPath(path: string, text: string): Promise<void> {
  const s = shell();
  if (!s) {
    console.info(`sample mode: ${text.length} characters not written to ${path}`);
    return;
  }
  await s.invoke('plugin:fs|write_text_file', { path: sendable([path])[0], contents: text });
}

/** The operating system's locale as a language tag, or null. */
export async function systemLocale(): Promise<string | null> {
  const s = shell();
  if (!s) return typeof navigator !== 'undefined' && navigator.language ? navigator.language : null;
  const answer = await s.invoke('plugin:os|locale', {});
  return typeof answer === 'string' ? answer : null;
}

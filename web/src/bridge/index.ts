// The page's only road to the back end and to the shell's dialogs, file writing and locale.
// Outside the shell (a plain browser while working on the page) every function answers
// sample data instead, so that the screens can be looked at.
import type {
  DeleteNotice,
  DeleteOutcome,
  DeletePreview,
  DeleteReport,
  DeleteTarget,
  FileScope,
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

/**
 * Sends one command. The shell drops a message it cannot read, and the call would never settle:
 * a command name or argument key with a lone surrogate that names no byte is refused here.
 */
function send(s: ShellInterface, cmd: string, args: Record<string, unknown>): Promise<unknown> {
  const names: [string, string][] = [
    ['command name', cmd],
    ...Object.keys(args).map((key): [string, string] => ['argument key', key]),
  ];
  for (const [what, name] of names) {
    const unit = unsendableUnit(name);
    if (unit !== null) {
      const code = unitCode(unit);
      return Promise.reject(`the ${what} ${shownText(name)} cannot be sent: its lone surrogate U+${code} stands for no character`);
    }
  }
  return s.invoke(cmd, args);
}

/** Any command by its name, through the same checks as the wrappers below. */
export async function sendCommand(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const s = shell();
  if (!s) throw `the command ${shownText(cmd)} needs the window shell`;
  return send(s, cmd, args);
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

/** The URL of the photo's own file (not its thumbnail), for the enlarged preview. */
export function fullImageUrl(record: Pick<PhotoRecord, 'path'>): string {
  return isInShell() ? localFileUrl(record.path) : samples.samplePicture(record.path, 1200, 900);
}

// A photo whose analysis failed has no thumbnail and keeps the empty text.
function convertThumbnail(record: PhotoRecord): void {
  if (record.thumbUrl) record.thumbUrl = localFileUrl(record.thumbUrl);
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
  const result = (await send(s, 'scan', withScanId({ params }, scanId))) as ScanResult;
  result.groups.forEach(convertGroup);
  return result;
}

export async function callScanBlurry(params: ScanParams, scanId?: string): Promise<PhotoRecord[]> {
  const s = shell();
  if (!s) return samples.later(samples.blurryRecords());
  sendable(scanPaths(params));
  const records = (await send(s, 'scan_blurry', withScanId({ params }, scanId))) as PhotoRecord[];
  records.forEach(convertThumbnail);
  return records;
}

/** Not awaited by its callers; a failure is not reported. */
export async function callCancelScan(): Promise<void> {
  const s = shell();
  if (!s) return;
  try {
    await send(s, 'cancel_scan', {});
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
  return (await send(s, 'inspect_paths', { paths: sendable(paths), fileScope })) as PathInfo[];
}

// --- deletion ---

const pathsOf = (files: readonly DeleteTarget[]) => files.map((file) => file.path);

/** A failed preview never blocks the delete that follows it. */
export async function callDeletePreview(files: readonly DeleteTarget[]): Promise<DeletePreview> {
  const s = shell();
  if (!s) return samples.later({ permanentCount: 0, permanentVolumes: [] });
  try {
    return (await send(s, 'delete_preview', { paths: sendable(pathsOf(files)) })) as DeletePreview;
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
    ? ((await send(s, 'delete_marked', withScanId({ paths: sendable(paths) }, scanId))) as DeleteReport)
    : await samples.later(samples.deleteReport(paths));
  return deleteOutcome(files, report);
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

// --- dialogs, files, locale ---

export async function showOpenDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  const s = shell();
  if (!s) return samples.later(samples.openDialogAnswer(options));
  return (await send(s, 'plugin:dialog|open', { options })) as string | string[] | null;
}

export async function showSaveDialog(options: SaveDialogOptions): Promise<string | null> {
  const s = shell();
  if (!s) return samples.later(options.defaultPath ?? null);
  return (await send(s, 'plugin:dialog|save', { options })) as string | null;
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
  await send(s, 'plugin:fs|write_text_file', { path: sendable([path])[0], contents: text });
}

/** The operating system's locale as a language tag, or null. */
export async function systemLocale(): Promise<string | null> {
  const s = shell();
  if (!s) return typeof navigator !== 'undefined' && navigator.language ? navigator.language : null;
  const answer = await send(s, 'plugin:os|locale', {});
  return typeof answer === 'string' ? answer : null;
}

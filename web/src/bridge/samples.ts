// Sample answers for working on the page in a plain browser, outside the shell. Their pictures
// are drawn here rather than fetched: the page loads nothing from outside.
import type {
  DeleteReport,
  FileScope,
  OpenDialogOptions,
  PathInfo,
  PhotoGroup,
  PhotoRecord,
  ScanParams,
  ScanResult,
} from './records';

const delayMs = 400;

export function later<T>(value: T): Promise<T> {
  return new Promise((resolve) => setTimeout(() => resolve(value), delayMs));
}

function hue(text: string): number {
  let h = 0;
  for (const c of text) h = (h * 31 + c.charCodeAt(0)) % 360;
  return h;
}

export function samplePicture(seed: string, width: number, height: number): string {
  const h = hue(seed);
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}">` +
    `<rect width="100%" height="100%" fill="hsl(${h},55%,70%)"/>` +
    `<circle cx="${width * 0.35}" cy="${height * 0.4}" r="${height * 0.22}" fill="hsl(${(h + 40) % 360},60%,55%)"/>` +
    `<rect y="${height * 0.7}" width="100%" height="${height * 0.3}" fill="hsl(${(h + 180) % 360},35%,45%)"/></svg>`;
  return 'data:image/svg+xml,' + encodeURIComponent(svg);
}

const baseTime = Date.UTC(2024, 2, 9, 16, 5);

function sampleRecord(id: string, folder: string, name: string, index: number, isBest: boolean): PhotoRecord {
  const path = `${folder}/${name}`;
  return {
    id,
    path,
    name,
    folder,
    size: 1_500_000 + index * 173_411,
    mtime: baseTime - index * 86_400_000,
    width: 4032,
    height: 3024,
    dpi: 72,
    bitDepth: 24,
    orientation: 'Horizontal (normal)',
    blurScore: 120 - index * 7.5,
    isBest,
    marked: !isBest,
    thumbUrl: samplePicture(folder.slice(-3) + index, 240, 180),
    exif: { cameraMake: 'Sample', cameraModel: 'Camera 1', dateTaken: '2024-03-09T17:05:00', iso: 100 },
  };
}

export function scanResult(params: ScanParams): ScanResult {
  const folder = params.folders[0]?.path ?? '/home/user/Pictures';
  const groups: PhotoGroup[] = [0, 1, 2].map((n) => ({
    id: `g${n}`,
    files: [0, 1, 2].slice(0, 2 + (n % 2)).map((j) =>
      sampleRecord(`g${n}-f${j}`, `${folder}/trip ${n + 1}`, `IMG_${1000 + n * 10 + j}.jpg`, n * 3 + j, j === 0),
    ),
  }));
  const files = groups.flatMap((group) => group.files);
  return {
    groups,
    totalDuplicates: groups.reduce((sum, group) => sum + group.files.length - 1, 0),
    spaceToSaveBytes: files.filter((file) => file.marked).reduce((sum, file) => sum + file.size, 0),
  };
}

export function blurryRecords(): PhotoRecord[] {
  return [0, 1, 2, 3, 4].map((i) => ({
    ...sampleRecord(`b-f${i}`, '/home/user/Pictures/blurry', `DSC_${2000 + i}.jpg`, i, false),
    marked: false,
    blurScore: 5 + i * 12,
  }));
}

const sampleExtensions: Record<FileScope, RegExp> = {
  photos: /\.(jpe?g|png|bmp|gif|tiff?|webp|heic|heif)$/i,
  photosVideo: /\.(jpe?g|png|bmp|gif|tiff?|webp|heic|heif|mp4|mov|avi|mkv)$/i,
  all: /./,
};

export function inspect(paths: string[], fileScope: FileScope): PathInfo[] {
  return paths.map((path) => {
    const name = path.replace(/\/+$/, '').split('/').pop() || path;
    const isDir = !name.includes('.');
    return {
      path,
      name,
      isDir,
      size: isDir ? 0 : 2_000_000 + name.length * 1000,
      supported: !isDir && sampleExtensions[fileScope].test(name),
    };
  });
}

export function openDialogAnswer(options: OpenDialogOptions): string[] {
  if (options.directory) return ['/home/user/Pictures', '/home/user/Downloads'];
  return ['/home/user/Pictures/IMG_0001.jpg', '/home/user/Pictures/IMG_0002.jpg'];
}

export function deleteReport(paths: string[]): DeleteReport {
  return { deleted: paths, permanent: [], missing: [], failed: [] };
}

// The records that cross the bridge, in their JSON form as the back end writes them.

export type FileScope = 'photos' | 'photosVideo' | 'all';
export type ComparisonMethod = 'exact' | 'similar';
export type Accuracy = 'medium' | 'high' | 'custom';

export interface SourceFolder {
  path: string;
  includeSubfolders: boolean;
  enabled: boolean;
}

export interface ScanParams {
  folders: SourceFolder[];
  files: string[];
  fileScope: FileScope;
  comparisonMethod: ComparisonMethod;
  accuracy: Accuracy;
  matchingLevel: number;
  bitmapSize: number;
  timeInterval: number;
  gps: number;
  includeRotated: boolean;
  includeFlipped: boolean;
}

export interface ExifSummary {
  cameraMake?: string;
  cameraModel?: string;
  dateTaken?: string;
  iso?: number;
  fNumber?: number | null;
  exposureTime?: string;
  focalLength?: string;
  gpsLat?: number | null;
  gpsLon?: number | null;
}

export interface PhotoRecord {
  id: string;
  path: string;
  name: string;
  folder: string;
  size: number;
  mtime: number;
  width: number;
  height: number;
  dpi: number;
  bitDepth: number;
  orientation: string;
  blurScore: number | null;
  isBest: boolean;
  marked: boolean;
  thumbUrl: string;
  exif?: ExifSummary;
}

export interface PhotoGroup {
  id: string;
  files: PhotoRecord[];
}

export interface ScanResult {
  groups: PhotoGroup[];
  totalDuplicates: number;
  spaceToSaveBytes: number;
}

export interface ScanProgress {
  phase: string;
  current: number;
  total: number;
}

export interface PathInfo {
  path: string;
  name: string;
  isDir: boolean;
  size: number;
  supported: boolean;
}

export interface DeletePreview {
  permanentCount: number;
  permanentVolumes: string[];
  /** Marked files on a volume that gave no answer in time: where they would go is not known. */
  unansweredCount?: number;
  unansweredVolumes?: string[];
}

/** How far the delete that runs has come: `handled` of its `total` files. */
export interface DeleteProgress {
  handled: number;
  total: number;
}

export interface DeleteFailure {
  path: string;
  /** The back end's English text; shown as it is for a code the page does not know. */
  reason: string;
  /** Which refusal it is; none for a failure the page made itself. */
  code?: string;
}

export interface DeleteReport {
  deleted: string[];
  permanent: string[];
  missing: string[];
  failed: DeleteFailure[];
}

/** A file handed to the delete wrappers: the id the page shows, the path the back end deletes. */
export interface DeleteTarget {
  id: string;
  path: string;
}

/** What a delete means to the stores. */
export interface DeleteOutcome {
  removedIds: string[];
  /** The paths of the removed files: gone from the disk, whatever list still shows them. */
  removedPaths: string[];
  deletedIds: string[];
  missingCount: number;
  permanentCount: number;
  failed: DeleteFailure[];
}

/**
 * A file a delete could not put back under its own name: it is still in `folder`, under the
 * program's hidden name `aside`.
 */
export interface LeftAsideFile {
  folder: string;
  name: string;
  aside: string;
  /** Seen under its aside name; false where its volume was away or did not answer the look. */
  checked: boolean;
  /** Its folder showed neither name at the last look: the user may let it go. */
  gone: boolean;
  /** Names the entry to the back end, byte for byte. */
  key: string;
}

/** What the delete notice shows. */
export interface DeleteNotice {
  deleted: number;
  missing: number;
  permanent: number;
  failed: DeleteFailure[];
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  defaultPath?: string;
  filters?: DialogFilter[];
}

import { create } from 'zustand';
import { persist, type PersistStorage, type StorageValue } from 'zustand/middleware';
import { callInspectPaths } from '../bridge';
import { afterPaint } from '../utils/frames';
import type { Accuracy, ComparisonMethod, FileScope, ScanParams, SourceFolder } from '../bridge/records';

export type { SourceFolder } from '../bridge/records';

export interface SourceFile {
  path: string;
  name: string;
  size: number;
  enabled: boolean;
}

export interface ScanSettings {
  fileScope: FileScope;
  method: ComparisonMethod;
  accuracy: Accuracy;
  matchingLevel: number;
  bitmapSize: number;
  timeInterval: number;
  gps: number;
  includeRotated: boolean;
  includeFlipped: boolean;
}

export const defaultSettings: Readonly<ScanSettings> = Object.freeze({
  fileScope: 'photos',
  method: 'similar',
  accuracy: 'medium',
  matchingLevel: 60,
  bitmapSize: 64,
  timeInterval: 30,
  gps: 5,
  includeRotated: false,
  includeFlipped: false,
});

export interface PersistedSources {
  folders: SourceFolder[];
  files: SourceFile[];
  settings: ScanSettings;
}

export interface SourcesState extends PersistedSources {
  addPaths: (paths: string[]) => Promise<void>;
  removeFolder: (path: string) => void;
  toggleFolderEnabled: (path: string) => void;
  toggleFolderSubfolders: (path: string) => void;
  setAllSubfolders: (includeSubfolders: boolean) => void;
  removeFile: (path: string) => void;
  toggleFileEnabled: (path: string) => void;
  clearAll: () => void;
  setSettings: (changes: Partial<ScanSettings>) => void;
  resetSettings: () => void;
  buildScanParams: () => ScanParams;
  buildComputerScanParams: (roots: readonly string[]) => ScanParams;
}

export const sourcesStorageKey = 'pel-sources';
export const sourcesVersion = 4;

const initialPersisted = (): PersistedSources => ({ folders: [], files: [], settings: { ...defaultSettings } });

// Local storage that may be missing or full: the store then works in memory. A stored text
// that is no JSON fails the load, so the text stays until the next change overwrites it.
function writeStored(name: string, value: StorageValue<PersistedSources>): void {
  try {
    window.localStorage.setItem(name, JSON.stringify(value));
  } catch {
    // In memory only.
  }
}

/** Lists of at least this many entries are taken in and written a frame later; shorter ones at once. */
export const deferredWriteFrom = 1000;

// The text of a long list takes tens of milliseconds to build: it is written after the frame
// that shows the change, not in it. A later change replaces the waiting value.
let waitingWrite: { name: string; value: StorageValue<PersistedSources> } | null = null;

function writeWaiting(): void {
  const waiting = waitingWrite;
  waitingWrite = null;
  if (waiting) writeStored(waiting.name, waiting.value);
}

if (typeof window !== 'undefined') {
  // Closing the window does not wait for the frame.
  window.addEventListener('pagehide', writeWaiting);
  window.addEventListener('beforeunload', writeWaiting);
}

const storage: PersistStorage<PersistedSources> = {
  getItem(name) {
    writeWaiting();
    let text: string | null;
    try {
      text = window.localStorage.getItem(name);
    } catch {
      return null;
    }
    return text === null ? null : (JSON.parse(text) as StorageValue<PersistedSources>);
  },
  setItem(name, value) {
    const entries = value.state.folders.length + value.state.files.length;
    if (entries < deferredWriteFrom) {
      waitingWrite = null;
      writeStored(name, value);
      return;
    }
    const scheduled = waitingWrite !== null;
    waitingWrite = { name, value };
    if (!scheduled) void afterPaint().then(writeWaiting);
  },
  removeItem(name) {
    waitingWrite = null;
    try {
      window.localStorage.removeItem(name);
    } catch {
      // In memory only.
    }
  },
};

// What a stored value must look like to be taken in. Storage outlives the page: it may hold what
// an older page wrote, a value edited by hand or a half-written one; taken in as it is, a list that
// is no list left the page blank on every start, and one missing setting failed every scan.
const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
const isText = (value: unknown): value is string => typeof value === 'string';
const isFlag = (value: unknown): value is boolean => typeof value === 'boolean';
const isNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
const oneOf =
  <T extends string>(...values: T[]) =>
  (value: unknown): value is T =>
    (values as unknown[]).includes(value);

const settingChecks: { [K in keyof ScanSettings]: (value: unknown) => value is ScanSettings[K] } = {
  fileScope: oneOf<FileScope>('photos', 'photosVideo', 'all'),
  method: oneOf<ComparisonMethod>('exact', 'similar'),
  accuracy: oneOf<Accuracy>('medium', 'high', 'custom'),
  matchingLevel: isNumber,
  bitmapSize: isNumber,
  timeInterval: isNumber,
  gps: isNumber,
  includeRotated: isFlag,
  includeFlipped: isFlag,
};

// An entry of a stored list, with its own keys only, or null.
const storedFolder = (v: unknown): SourceFolder | null =>
  isObject(v) && isText(v.path) && isFlag(v.includeSubfolders) && isFlag(v.enabled)
    ? { path: v.path, includeSubfolders: v.includeSubfolders, enabled: v.enabled }
    : null;
const storedFile = (v: unknown): SourceFile | null =>
  isObject(v) && isText(v.path) && isText(v.name) && isNumber(v.size) && isFlag(v.enabled)
    ? { path: v.path, name: v.name, size: v.size, enabled: v.enabled }
    : null;

function storedList<T>(key: string, value: unknown, take: (entry: unknown) => T | null): T[] | undefined {
  if (value === undefined) return undefined;
  if (!Array.isArray(value)) {
    console.warn(`stored sources: "${key}" is no list; set aside for an empty one`);
    return undefined;
  }
  const entries = value.map(take).filter((entry): entry is T => entry !== null);
  if (entries.length < value.length)
    console.warn(`stored sources: ${value.length - entries.length} of ${value.length} entries of "${key}" set aside`);
  return entries;
}

function storedSettings(value: unknown): ScanSettings | undefined {
  if (value === undefined) return undefined;
  if (!isObject(value)) {
    console.warn('stored sources: "settings" is no object; set aside for the defaults');
    return undefined;
  }
  const settings = { ...defaultSettings };
  const defaulted: string[] = [];
  for (const key of Object.keys(settingChecks) as (keyof ScanSettings)[]) {
    const stored = value[key];
    if (settingChecks[key](stored)) Object.assign(settings, { [key]: stored });
    else defaulted.push(stored === undefined ? `${key} (missing)` : key);
  }
  if (defaulted.length > 0) console.warn(`stored sources: settings ${defaulted.join(', ')} take their defaults`);
  return settings;
}

/** The keys of a stored state that are of the store's shape; what is not is left for the initial value. */
export function storedSources(value: unknown): Partial<PersistedSources> {
  if (value === undefined || value === null) return {};
  if (!isObject(value)) {
    console.warn('stored sources: the stored state is no object; set aside for the defaults');
    return {};
  }
  const taken: Partial<PersistedSources> = {};
  const folders = storedList('folders', value.folders, storedFolder);
  const files = storedList('files', value.files, storedFile);
  const settings = storedSettings(value.settings);
  if (folders) taken.folders = folders;
  if (files) taken.files = files;
  if (settings) taken.settings = settings;
  return taken;
}

function settingsParams(settings: ScanSettings) {
  return {
    fileScope: settings.fileScope,
    // Perceptual similarity applies to photos only.
    comparisonMethod: settings.fileScope === 'photos' ? settings.method : ('exact' as const),
    accuracy: settings.accuracy,
    matchingLevel: settings.matchingLevel,
    bitmapSize: settings.bitmapSize,
    timeInterval: settings.timeInterval,
    gps: settings.gps,
    includeRotated: settings.includeRotated,
    includeFlipped: settings.includeFlipped,
  };
}

export const useSources = create<SourcesState>()(
  persist(
    (set, get) => {
      const updateFolder = (path: string, change: (folder: SourceFolder) => SourceFolder) => {
        const { folders } = get();
        if (!folders.some((folder) => folder.path === path)) return;
        set({ folders: folders.map((folder) => (folder.path === path ? change(folder) : folder)) });
      };

      return {
        ...initialPersisted(),

        async addPaths(paths) {
          // The scope in force when the call starts decides which files fit.
          const { fileScope } = get().settings;
          let answer;
          try {
            answer = await callInspectPaths(paths, fileScope);
          } catch (error) {
            console.warn('inspect paths failed', error);
            return;
          }
          // A long answer's own task (the shell's script that hands it over) ends and paints
          // first; the list is then taken in by a task of its own.
          if (answer.length >= deferredWriteFrom) await afterPaint();
          // Applied to the lists as they are now: other calls and actions may have changed them.
          const { folders, files } = get();
          const folderPaths = new Set(folders.map((folder) => folder.path));
          const filePaths = new Set(files.map((file) => file.path));
          const newFolders: SourceFolder[] = [];
          const newFiles: SourceFile[] = [];
          for (const info of answer) {
            if (info.isDir) {
              if (folderPaths.has(info.path)) continue;
              folderPaths.add(info.path);
              newFolders.push({ path: info.path, includeSubfolders: true, enabled: true });
            } else if (info.supported && !filePaths.has(info.path)) {
              filePaths.add(info.path);
              newFiles.push({ path: info.path, name: info.name, size: info.size, enabled: true });
            }
          }
          if (newFolders.length === 0 && newFiles.length === 0) return;
          set({
            ...(newFolders.length > 0 && { folders: [...folders, ...newFolders] }),
            ...(newFiles.length > 0 && { files: [...files, ...newFiles] }),
          });
        },

        removeFolder(path) {
          const { folders } = get();
          if (folders.some((folder) => folder.path === path))
            set({ folders: folders.filter((folder) => folder.path !== path) });
        },
        toggleFolderEnabled: (path) => updateFolder(path, (folder) => ({ ...folder, enabled: !folder.enabled })),
        toggleFolderSubfolders: (path) =>
          updateFolder(path, (folder) => ({ ...folder, includeSubfolders: !folder.includeSubfolders })),
        setAllSubfolders(includeSubfolders) {
          set({ folders: get().folders.map((folder) => ({ ...folder, includeSubfolders })) });
        },

        removeFile(path) {
          const { files } = get();
          if (files.some((file) => file.path === path)) set({ files: files.filter((file) => file.path !== path) });
        },
        toggleFileEnabled(path) {
          const { files } = get();
          if (!files.some((file) => file.path === path)) return;
          set({ files: files.map((file) => (file.path === path ? { ...file, enabled: !file.enabled } : file)) });
        },

        clearAll: () => set({ folders: [], files: [] }),
        setSettings: (changes) => set({ settings: { ...get().settings, ...changes } }),
        resetSettings: () => set({ settings: { ...defaultSettings } }),

        buildScanParams() {
          const { folders, files, settings } = get();
          return {
            folders: folders
              .filter((folder) => folder.enabled)
              .map(({ path, includeSubfolders, enabled }) => ({ path, includeSubfolders, enabled })),
            files: files.filter((file) => file.enabled).map((file) => file.path),
            ...settingsParams(settings),
          };
        },
        buildComputerScanParams(roots) {
          return {
            folders: roots.map((path) => ({ path, includeSubfolders: true, enabled: true })),
            files: [],
            ...settingsParams(get().settings),
          };
        },
      };
    },
    {
      name: sourcesStorageKey,
      version: sourcesVersion,
      storage,
      partialize: ({ folders, files, settings }) => ({ folders, files, settings }),
      // Stored state of another version is discarded, never converted.
      migrate: () => initialPersisted(),
      // Each stored key of the right shape replaces the initial one; a setting that is missing or
      // of the wrong kind takes its default.
      merge: (persisted, current) => ({ ...current, ...storedSources(persisted) }),
    },
  ),
);

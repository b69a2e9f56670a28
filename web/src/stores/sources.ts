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

const persistedKeys = ['folders', 'files', 'settings'] as const;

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
      // Each stored key replaces the initial one whole; the settings are not merged key by key.
      merge(persisted, current) {
        const stored = (persisted ?? {}) as Partial<PersistedSources>;
        const next = { ...current };
        for (const key of persistedKeys) if (stored[key] !== undefined) Object.assign(next, { [key]: stored[key] });
        return next;
      },
    },
  ),
);

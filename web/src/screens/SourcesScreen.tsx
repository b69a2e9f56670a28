import { Files, FolderOpen, Image, Monitor } from 'lucide-react';
import { useEffect, useState, type DragEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { pickFiles, pickFolders } from '../bridge';
import { dragEvents, shellInterface, type DragPayload, type Unlisten } from '../bridge/shell';
import { DropDown } from '../components/controls';
import { useNavigation } from '../stores/navigation';
import { useScanHandover } from '../stores/scanHandover';
import { useSources } from '../stores/sources';
import { ltrValue } from '../utils/bidi';
import { isPhotoScope, scopeKey } from '../utils/format';
import { SettingsPanel } from './sources/SettingsPanel';
import { SourceTable } from './sources/SourceTable';

/** The fixed drive roots of Scan Computer: the system's root and where other disks are mounted. */
export const computerDriveRoots = { system: '/', media: '/media' } as const;

/** The highlight follows the shell's drag events over the window; a drop adds its paths. */
function useShellDrops(setHighlight: (on: boolean) => void) {
  useEffect(() => {
    const shell = shellInterface();
    if (!shell) return;
    let gone = false;
    const unlisteners: Unlisten[] = [];
    const addPaths = useSources.getState().addPaths;
    const subscriptions: [string, (payload: DragPayload) => void][] = [
      [dragEvents.enter, () => setHighlight(true)],
      [dragEvents.over, () => setHighlight(true)],
      [dragEvents.leave, () => setHighlight(false)],
      [
        dragEvents.drop,
        (payload) => {
          setHighlight(false);
          const paths = payload?.paths ?? [];
          if (paths.length > 0) void addPaths(paths);
        },
      ],
    ];
    for (const [event, handler] of subscriptions) {
      shell
        .listen<DragPayload>(event, (e) => handler(e.payload))
        .then((unlisten) => {
          // A subscription that completes after the screen has gone is removed at once.
          if (gone) void unlisten();
          else unlisteners.push(unlisten);
        })
        .catch(() => {});
    }
    return () => {
      gone = true;
      for (const unlisten of unlisteners) void unlisten();
    };
  }, [setHighlight]);
}

export function SourcesScreen() {
  const { t, i18n } = useTranslation();
  const [highlight, setHighlight] = useState(false);
  const listed = useSources((state) => state.folders.length + state.files.length > 0);
  const fileScope = useSources((state) => state.settings.fileScope);
  const resultsScanning = useScanHandover((state) => state.resultsScanning);
  const blurryScanning = useScanHandover((state) => state.blurryScanning);
  const scanRunning = resultsScanning || blurryScanning;
  const photo = isPhotoScope(fileScope);
  const ScopeIcon = photo ? Image : Files;

  useShellDrops(setHighlight);

  const addPaths = (paths: string[]) => {
    if (paths.length > 0) void useSources.getState().addPaths(paths);
  };

  const scanDrives = (roots: string[]) => {
    if (scanRunning) return;
    const handover = useScanHandover.getState();
    void handover.runResultsScan(useSources.getState().buildComputerScanParams(roots));
    useNavigation.getState().goToResults();
  };

  const scan = () => {
    void useScanHandover.getState().runResultsScan(useSources.getState().buildScanParams());
    useNavigation.getState().goToResults();
  };

  const findBlurry = async () => {
    useNavigation.getState().goToBlurry();
    await useScanHandover.getState().runBlurryScan(useSources.getState().buildScanParams());
  };

  // The paths of a drop always come from the shell's drop event.
  const browserDrag = (on: boolean) => (event: DragEvent) => {
    event.preventDefault();
    setHighlight(on);
  };

  return (
    <div className="flex min-h-0 flex-1">
      <main className="flex min-w-0 flex-1 flex-col gap-4 p-4">
        {listed ? (
          <SourceTable highlight={highlight} />
        ) : (
          <div
            data-testid="drop-zone"
            onDragOver={browserDrag(true)}
            onDragEnter={browserDrag(true)}
            onDragLeave={browserDrag(false)}
            onDrop={browserDrag(false)}
            className={`flex min-h-0 flex-1 flex-col items-center justify-center gap-3 rounded-xl border-2 border-dashed p-8 text-center ${
              highlight ? 'border-accent bg-blue-50' : 'border-border bg-surface'
            }`}
          >
            <ScopeIcon aria-hidden className="h-16 w-16 text-text-muted" strokeWidth={1.25} />
            <p className="text-lg font-semibold">{t(scopeKey('sources.dropTitle', fileScope))}</p>
            <p className="max-w-md text-sm text-text-muted">{t(scopeKey('sources.dropHint', fileScope))}</p>
          </div>
        )}

        {/* Two groups, so that a narrow window wraps the scan buttons together to the end side. */}
        <div className="flex flex-wrap items-center gap-2">
          <div className="flex flex-wrap gap-2">
            <button type="button" className="btn-secondary" onClick={() => void pickFiles(fileScope).then(addPaths)}>
              <ScopeIcon aria-hidden className="h-4 w-4" />
              {t(scopeKey('sources.addPhotos', fileScope))}
            </button>
            <button type="button" className="btn-secondary" onClick={() => void pickFolders().then(addPaths)}>
              <FolderOpen aria-hidden className="h-4 w-4" />
              {t('sources.addFolder')}
            </button>
          </div>
          <div data-testid="scan-buttons" className="ms-auto flex flex-wrap justify-end gap-2">
            <DropDown
              direction="up"
              align="right"
              trigger={
                <>
                  <Monitor aria-hidden className="h-4 w-4" />
                  {t('sources.scanComputer')}
                </>
              }
              items={[
                {
                  key: 'all',
                  label: t('sources.scanComputerAllDrives'),
                  onSelect: () => scanDrives([computerDriveRoots.system, computerDriveRoots.media]),
                },
                {
                  key: 'system',
                  label: t('sources.scanComputerDrive', { drive: ltrValue(computerDriveRoots.system, i18n.language) }),
                  onSelect: () => scanDrives([computerDriveRoots.system]),
                },
                {
                  key: 'media',
                  label: t('sources.scanComputerDrive', { drive: ltrValue(computerDriveRoots.media, i18n.language) }),
                  onSelect: () => scanDrives([computerDriveRoots.media]),
                },
              ]}
            />
            <button
              type="button"
              className="btn-secondary disabled:opacity-60!"
              disabled={!listed || scanRunning}
              onClick={() => void findBlurry()}
            >
              {blurryScanning ? t('sources.scanning') : t('sources.findBlurry')}
            </button>
            <button type="button" className="btn-primary disabled:opacity-60!" disabled={!listed || scanRunning} onClick={scan}>
              {resultsScanning ? t('sources.scanning') : t('sources.scan')}
            </button>
          </div>
        </div>
      </main>
      <SettingsPanel />
    </div>
  );
}

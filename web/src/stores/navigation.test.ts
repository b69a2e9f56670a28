import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, removeFakeShell } from '../test/fakeShell';
import { group, photo } from '../test/records';
import { useBlurry } from './blurry';
import { useNavigation, type Step } from './navigation';
import { useResults } from './results';
import { useScanHandover } from './scanHandover';
import { useSources } from './sources';

type Action = 'goToSources' | 'goToResults' | 'goToBlurry';

describe('navigation store', () => {
  beforeEach(() => useNavigation.setState({ step: 'sources' }));
  afterEach(removeFakeShell);

  // Every move between the three screens, the stay on the same one included, in one walk.
  const walk: [Action, Step][] = [
    ['goToResults', 'results'],
    ['goToResults', 'results'],
    ['goToBlurry', 'blurry'],
    ['goToBlurry', 'blurry'],
    ['goToSources', 'sources'],
    ['goToSources', 'sources'],
    ['goToBlurry', 'blurry'],
    ['goToResults', 'results'],
    ['goToSources', 'sources'],
  ];

  it('moves between the screens and leaves the scans, their results and the sources as they are', () => {
    // A scan under way with groups already shown and marked, a blurry list, and listed sources.
    useResults.setState({
      result: { groups: [group(1, 3)], totalDuplicates: 2, spaceToSaveBytes: 5000 },
      scanning: true,
      stopped: false,
      selectedFileId: 'g1-f1',
    });
    useBlurry.setState({ files: [photo(2, 0, { marked: true })], scanning: true, selectedFileId: 'g2-f0' });
    useSources.setState({ folders: [{ path: '/home/u/Pictures', includeSubfolders: true, enabled: true }] });
    const shell = installFakeShell();
    const before = [useResults.getState(), useBlurry.getState(), useSources.getState(), useScanHandover.getState()];
    const ownKeys = Object.keys(useNavigation.getState()).sort();

    for (const [action, shown] of walk) {
      useNavigation.getState()[action]();
      expect(useNavigation.getState().step, action).toBe(shown);
    }

    // Nothing was started, stopped or reset: no store changed and the shell was not asked anything.
    const names = ['results', 'blurry', 'sources', 'scan handover'];
    [useResults, useBlurry, useSources, useScanHandover].forEach((store, i) =>
      expect(store.getState(), names[i]).toBe(before[i]),
    );
    expect(shell.invoke).not.toHaveBeenCalled();
    expect(Object.keys(useNavigation.getState()).sort()).toEqual(ownKeys);
  });

  it('opens on the sources screen at every load, whatever was shown before', async () => {
    localStorage.clear();
    useNavigation.getState().goToResults();
    vi.resetModules();
    const reloaded = await import('./navigation');
    expect(reloaded.useNavigation.getState().step).toBe('sources');
    expect(localStorage.length).toBe(0);
  });
});

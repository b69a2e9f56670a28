// The results store and screen on a result of 5,000 groups / 20,000 photos.
// Run: npm run bench (numbers are per operation; jsdom stands in for the web view, so the render
// figures show the page's own work, not the browser's painting).
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { bench, describe } from 'vitest';
import '../src/i18n';
import type { PhotoGroup } from '../src/bridge/records';
import { ResultsScreen } from '../src/screens/ResultsScreen';
import { layoutGroups } from '../src/screens/results/layout';
import { selectionRules } from '../src/stores/markingRules';
import { useResults } from '../src/stores/results';
import { group } from '../src/test/records';
import { installFakeShell } from '../src/test/fakeShell';
import { summarizeGroups } from '../src/utils/format';

const groups: PhotoGroup[] = Array.from({ length: 5000 }, (_, g) =>
  group(g + 1, 4, (f) => ({ mtime: (g * 7 + f * 13) % 50, size: 1000 + ((g + f * 3) % 9) })),
);
const load = () => useResults.setState({ result: summarizeGroups(groups), selectedFileId: 'g1-f0', viewMode: 'large' });
const state = () => useResults.getState();

describe('marking 20,000 photos', () => {
  bench('Auto Mark', () => state().autoMark(), { setup: load });
  for (const rule of selectionRules) bench(rule, () => state().applySelectionRule(rule), { setup: load });
  bench('UnMark all', () => state().unmarkAll(), { setup: load });
  bench('toggle one mark', () => state().toggleMark('g4999-f2'), { setup: load });
  bench('markedCount after a change', () => {
    state().toggleMark('g2500-f1');
    state().markedCount();
  }, { setup: load });
});

describe('layout of 5,000 groups', () => {
  bench('large cards', () => void layoutGroups(groups, 'large', 1200));
  bench('table', () => void layoutGroups(groups, 'table', 1200));
});

describe('streaming 5,000 groups', () => {
  const shell = installFakeShell({ scan: () => new Promise(() => {}), cancel_scan: null });
  bench('take in one frame of 500 groups', async () => {
    const done = state().runScan({
      folders: [], files: [], fileScope: 'photos', comparisonMethod: 'exact', accuracy: 'medium',
      matchingLevel: 60, bitmapSize: 64, timeInterval: 30, gps: 5, includeRotated: false, includeFlipped: false,
    });
    void done;
    await new Promise((resolve) => setTimeout(resolve, 0));
    for (const g of groups.slice(0, 500)) shell.emit('scan-group', g);
    await new Promise((resolve) => requestAnimationFrame(() => resolve(undefined)));
    state().cancelScan();
  }, { iterations: 5 });
});

describe('the screen with 5,000 groups', () => {
  bench('first render', () => {
    load();
    render(<ResultsScreen />);
    cleanup();
  }, { iterations: 10 });
  bench('scroll by a screenful', () => {
    const area = document.querySelector<HTMLElement>('[data-testid="groups-area"]')!;
    act(() => {
      area.scrollTop = (area.scrollTop + 600) % 900_000;
      fireEvent.scroll(area);
    });
  }, {
    setup: () => {
      cleanup();
      load();
      render(<ResultsScreen />);
    },
    teardown: cleanup,
  });
  bench('toggle a mark with the screen drawn', () => {
    act(() => state().toggleMark('g1-f1'));
  }, {
    setup: () => {
      cleanup();
      load();
      render(<ResultsScreen />);
    },
    teardown: cleanup,
  });
});

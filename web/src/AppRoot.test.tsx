import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AppRoot } from './AppRoot';
import './i18n';
import { useLeftAside } from './stores/leftAside';
import { useNavigation, type Step } from './stores/navigation';
import { installFakeShell, removeFakeShell } from './test/fakeShell';

// The frame is tested apart from the screens it chooses between.
vi.mock('./screens/SourcesScreen', () => ({ SourcesScreen: () => <p data-testid="screen">sources</p> }));
vi.mock('./screens/ResultsScreen', () => ({ ResultsScreen: () => <p data-testid="screen">results</p> }));
vi.mock('./screens/BlurryScreen', () => ({ BlurryScreen: () => <p data-testid="screen">blurry</p> }));

const shownScreens = () => screen.queryAllByTestId('screen').map((element) => element.textContent);

describe('AppRoot', () => {
  beforeEach(() => useNavigation.setState({ step: 'sources' }));
  afterEach(cleanup);

  it.each<[string, string]>([
    ['sources', 'sources'],
    ['results', 'results'],
    ['blurry', 'blurry'],
    // Anything that is neither of the other two counts as the results screen.
    ['', 'results'],
    ['Sources', 'results'],
    ['unknown', 'results'],
  ])('step %j shows exactly the %s screen', async (step, shown) => {
    useNavigation.setState({ step: step as Step });
    render(<AppRoot />);
    await waitFor(() => expect(shownScreens()).toEqual([shown]));
  });

  it('replaces the screen on every change of step', async () => {
    render(<AppRoot />);
    for (const [action, shown] of [
      ['goToResults', 'results'],
      ['goToSources', 'sources'],
      ['goToBlurry', 'blurry'],
      ['goToSources', 'sources'],
    ] as const) {
      act(() => useNavigation.getState()[action]());
      await waitFor(() => expect(shownScreens()).toEqual([shown]));
    }
  });

  it('draws the sources screen in its first render, without waiting for a script', () => {
    render(<AppRoot />);
    expect(shownScreens()).toEqual(['sources']);
  });

  it('fills the window with one column whose screen may shrink below its content', () => {
    const { container } = render(<AppRoot />);
    const column = container.firstElementChild as HTMLElement;
    expect([...column.classList]).toEqual(expect.arrayContaining(['h-full', 'w-full', 'flex-col']));
    expect(column.children).toHaveLength(1);
    const child = column.firstElementChild as HTMLElement;
    expect([...child.classList]).toEqual(expect.arrayContaining(['flex-1', 'min-h-0']));
  });

  it('names the files left aside above every screen, until the list is empty', async () => {
    const shell = installFakeShell({ left_aside: [{ folder: '/p', name: 'a.jpg', aside: '.a.jpg.pelisto-aside-1' }] });
    try {
      const { container } = render(<AppRoot />);
      const column = container.firstElementChild as HTMLElement;
      for (const action of ['goToResults', 'goToBlurry', 'goToSources'] as const) {
        act(() => useNavigation.getState()[action]());
        await waitFor(() => expect(column.firstElementChild?.getAttribute('data-testid')).toBe('left-aside-notice'));
        expect(column.children).toHaveLength(2);
      }
      act(() => shell.emit('left-aside', []));
      expect(screen.queryByTestId('left-aside-notice')).toBeNull();
    } finally {
      removeFakeShell();
      useLeftAside.setState({ files: [] });
    }
  });
});

import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useNavigation, type Step } from './navigation';

describe('navigation store', () => {
  beforeEach(() => useNavigation.setState({ step: 'sources' }));

  it.each<[keyof ReturnType<typeof useNavigation.getState>, Step, Step]>([
    ['goToResults', 'sources', 'results'],
    ['goToBlurry', 'sources', 'blurry'],
    ['goToSources', 'results', 'sources'],
    ['goToSources', 'blurry', 'sources'],
    ['goToResults', 'results', 'results'],
  ])('%s from %s shows %s', (action, from, to) => {
    useNavigation.setState({ step: from });
    (useNavigation.getState()[action] as () => void)();
    expect(useNavigation.getState().step).toBe(to);
  });

  it('changes nothing but the step', () => {
    const before = useNavigation.getState();
    before.goToBlurry();
    const after = useNavigation.getState();
    expect(Object.keys(after).sort()).toEqual(Object.keys(before).sort());
    expect(after.goToSources).toBe(before.goToSources);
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

import { create } from 'zustand';

export type Step = 'sources' | 'results' | 'blurry';

export interface NavigationState {
  step: Step;
  goToSources: () => void;
  goToResults: () => void;
  goToBlurry: () => void;
}

// Not persisted: every start of the page opens on the sources screen.
export const useNavigation = create<NavigationState>()((set) => ({
  step: 'sources',
  goToSources: () => set({ step: 'sources' }),
  goToResults: () => set({ step: 'results' }),
  goToBlurry: () => set({ step: 'blurry' }),
}));

import { create } from 'zustand';
import type { ScanParams } from '../bridge/records';

// Where the sources screen hands a scan over. The results and blurry stores come with their
// screens, after the first script; each replaces its runner here when it loads. A scan started
// before that loads its store first and then runs through the runner the store put in.
export interface ScanHandover {
  resultsScanning: boolean;
  blurryScanning: boolean;
  runResultsScan: (params: ScanParams) => Promise<void>;
  runBlurryScan: (params: ScanParams) => Promise<void>;
}

export const loadResultsStore = () => import('./results');
export const loadBlurryStore = () => import('./blurry');

export const useScanHandover = create<ScanHandover>()(() => ({
  resultsScanning: false,
  blurryScanning: false,
  runResultsScan: async (params) => {
    await loadResultsStore();
    await useScanHandover.getState().runResultsScan(params);
  },
  runBlurryScan: async (params) => {
    await loadBlurryStore();
    await useScanHandover.getState().runBlurryScan(params);
  },
}));

import { create } from 'zustand';
import type { ScanParams } from '../bridge/records';

// Where the sources screen hands a scan over. The results and blurry stores take these over
// when they arrive; until then a start only navigates.
export interface ScanHandover {
  resultsScanning: boolean;
  blurryScanning: boolean;
  runResultsScan: (params: ScanParams) => Promise<void>;
  runBlurryScan: (params: ScanParams) => Promise<void>;
}

export const useScanHandover = create<ScanHandover>()(() => ({
  resultsScanning: false,
  blurryScanning: false,
  runResultsScan: async () => {},
  runBlurryScan: async () => {},
}));

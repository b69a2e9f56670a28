// The report export of a large scan: 5,000 groups of four photos.
// Run from web/: npm run bench (or npx vitest bench --run bench/report.bench.ts)
import { bench, describe } from 'vitest';
import type { PhotoGroup } from '../src/bridge/records';
import { buildCsvReport, buildJsonReport } from '../src/report';
import { summarizeGroups } from '../src/utils/format';

const groups: PhotoGroup[] = Array.from({ length: 5000 }, (_, g) => ({
  id: `g${g}`,
  files: Array.from({ length: 4 }, (_, f) => ({
    id: `g${g}-f${f}`,
    path: `/home/user/Pictures/trip ${g % 97}/IMG_${g * 4 + f}${f === 3 ? ', copy' : ''}.jpg`,
    name: `IMG_${g * 4 + f}.jpg`,
    folder: `/home/user/Pictures/trip ${g % 97}`,
    size: 1_000_000 + g * 37 + f,
    mtime: 1_700_000_000_000 + g,
    width: 4032,
    height: 3024,
    dpi: 72,
    bitDepth: 24,
    orientation: 'Horizontal (normal)',
    blurScore: f === 2 ? null : 100 / (f + 1.3),
    isBest: f === 0,
    marked: f > 0,
    thumbUrl: '',
  })),
}));
const result = summarizeGroups(groups);

describe('report of 5,000 groups / 20,000 photos', () => {
  bench('JSON', () => {
    buildJsonReport(result);
  });
  bench('CSV', () => {
    buildCsvReport(result);
  });
});

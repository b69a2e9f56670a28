import type { PhotoRecord } from '../bridge/records';

/** A blurry-scan record as the back end answers it: never best, never marked. */
export function blurryPhoto(i: number, blurScore: number | null, extra: Partial<PhotoRecord> = {}): PhotoRecord {
  const name = `IMG_${1000 + i}.jpg`;
  return {
    id: `b-f${i}`,
    path: `/home/u/Pictures/${name}`,
    name,
    folder: '/home/u/Pictures',
    size: 1_048_576 + i,
    mtime: Date.UTC(2024, 2, 9, 8, 5),
    width: 4000,
    height: 3000,
    dpi: 72,
    bitDepth: 24,
    orientation: 'Horizontal (normal)',
    blurScore,
    isBest: false,
    marked: false,
    thumbUrl: `/cache/thumbs/${i}.jpg`,
    ...extra,
  };
}

/** A promise whose settling the test decides. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

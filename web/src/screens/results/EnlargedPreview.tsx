import { useEffect, useState } from 'react';
import { createPortal } from 'react-dom';
import { fullImageUrl } from '../../bridge';
import type { PhotoRecord } from '../../bridge/records';
import { shownText } from '../../utils/pathText';

export const zoomStep = 1.2;
export const zoomRange = { min: 1, max: 8 } as const;

/** The zoom after one wheel step: up magnifies, down shrinks, within 1 to 8. */
export function zoomAfterWheel(zoom: number, deltaY: number): number {
  const next = deltaY < 0 ? zoom * zoomStep : zoom / zoomStep;
  return Math.min(zoomRange.max, Math.max(zoomRange.min, next));
}

export function zoomCaption(name: string, zoom: number): string {
  return zoom > 1.01 ? `${name}  ·  ${zoom.toFixed(1)}x` : name;
}

export interface EnlargedPreviewProps {
  file: PhotoRecord;
  onClose: () => void;
}

/** The photo's own file at full size over the whole window; any key or click closes it. */
export function EnlargedPreview({ file, onClose }: EnlargedPreviewProps) {
  const [source, setSource] = useState(() => fullImageUrl(file));
  const [zoom, setZoom] = useState(1);
  const [shownFile, setShownFile] = useState(file);
  if (shownFile !== file) {
    setShownFile(file);
    setSource(fullImageUrl(file));
    setZoom(1);
  }

  useEffect(() => {
    const onKey = () => onClose();
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);

  // The web view cannot show every photo format (camera RAW files): the thumbnail stands in, once.
  const onError = () => {
    if (file.thumbUrl && source !== file.thumbUrl) setSource(file.thumbUrl);
  };

  const name = shownText(file.name);
  const caption = zoomCaption(name, zoom);
  return createPortal(
    <div
      data-testid="enlarged-preview"
      className="fixed inset-0 z-50 flex flex-col items-center justify-center gap-3 bg-black/85 p-6"
      onClick={onClose}
      onWheel={(event) => setZoom((current) => zoomAfterWheel(current, event.deltaY))}
    >
      <img
        src={source}
        alt={name}
        onError={onError}
        className="max-h-[90%] max-w-[90%] min-h-0 object-contain shadow-[0_25px_50px_-12px_rgb(0_0_0/0.25)] transition-transform duration-75"
        style={{ transform: `scale(${zoom})` }}
      />
      <p className="max-w-[90%] overflow-hidden text-xs text-ellipsis whitespace-pre text-white/80" title={name}>
        {caption}
      </p>
    </div>,
    document.body,
  );
}

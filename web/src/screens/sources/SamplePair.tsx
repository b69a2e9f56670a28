// Two similar photos side by side, drawn here so that the page loads nothing from outside.
function Landscape({ sun }: { sun: number }) {
  return (
    <svg viewBox="0 0 120 90" width="120" height="90" className="h-full w-full" aria-hidden="true">
      <rect width="120" height="90" fill="#9cc9ee" />
      <circle cx={sun} cy="24" r="11" fill="#ffd86b" />
      <path d="M0 62 L30 36 L52 56 L78 30 L120 64 V90 H0 Z" fill="#5d8a5b" />
      <path d="M0 74 Q40 64 120 76 V90 H0 Z" fill="#3f6a41" />
    </svg>
  );
}

export function SamplePair() {
  return (
    <div className="ms-6 flex gap-2" data-testid="sample-pictures">
      <div className="h-12 w-16 overflow-hidden rounded-md border border-border">
        <Landscape sun={86} />
      </div>
      <div className="h-12 w-16 overflow-hidden rounded-md border border-border opacity-80">
        <Landscape sun={80} />
      </div>
    </div>
  );
}

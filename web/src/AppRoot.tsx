import { lazy, Suspense } from 'react';
import { LeftAsideNotice } from './components/delete/LeftAsideNotice';
import { SourcesScreen } from './screens/SourcesScreen';
import { useNavigation } from './stores/navigation';

// The first script holds the sources screen only; the other two come when first shown.
export const loadResultsScreen = () => import('./screens/ResultsScreen');
export const loadBlurryScreen = () => import('./screens/BlurryScreen');
const ResultsScreen = lazy(() => loadResultsScreen().then((module) => ({ default: module.ResultsScreen })));
const BlurryScreen = lazy(() => loadBlurryScreen().then((module) => ({ default: module.BlurryScreen })));

function CurrentScreen() {
  const step = useNavigation((state) => state.step);
  switch (step) {
    case 'sources':
      return <SourcesScreen />;
    case 'blurry':
      return <BlurryScreen />;
    default:
      return <ResultsScreen />;
  }
}

/**
 * Fills the window with one screen; the screens scroll inside themselves, never the page. Above
 * it, whatever the screen, the files a delete left under hidden names.
 */
export function AppRoot() {
  return (
    <div className="flex h-full w-full flex-col bg-background text-text">
      <LeftAsideNotice />
      <div className="flex min-h-0 flex-1 flex-col">
        <Suspense fallback={null}>
          <CurrentScreen />
        </Suspense>
      </div>
    </div>
  );
}

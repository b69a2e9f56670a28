import { BlurryScreen } from './screens/BlurryScreen';
import { ResultsScreen } from './screens/ResultsScreen';
import { SourcesScreen } from './screens/SourcesScreen';
import { useNavigation } from './stores/navigation';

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

/** Fills the window with one screen; the screens scroll inside themselves, never the page. */
export function AppRoot() {
  return (
    <div className="flex h-full w-full flex-col bg-background text-text">
      <div className="flex min-h-0 flex-1 flex-col">
        <CurrentScreen />
      </div>
    </div>
  );
}

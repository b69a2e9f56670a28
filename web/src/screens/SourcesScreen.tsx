import { useNavigation } from '../stores/navigation';
import { ScreenPlaceholder } from './ScreenPlaceholder';

export function SourcesScreen() {
  const goToResults = useNavigation((state) => state.goToResults);
  const goToBlurry = useNavigation((state) => state.goToBlurry);
  return (
    <ScreenPlaceholder title="Sources">
      <button type="button" className="btn-secondary" onClick={goToBlurry}>
        Find Blurry Photos
      </button>
      <button type="button" className="btn-primary" onClick={goToResults}>
        Scan
      </button>
    </ScreenPlaceholder>
  );
}

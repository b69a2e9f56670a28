import { useNavigation } from '../stores/navigation';
import { ScreenPlaceholder } from './ScreenPlaceholder';

export function ResultsScreen() {
  const goToSources = useNavigation((state) => state.goToSources);
  return (
    <ScreenPlaceholder title="Results">
      <button type="button" className="btn-secondary" onClick={goToSources}>
        Back
      </button>
    </ScreenPlaceholder>
  );
}

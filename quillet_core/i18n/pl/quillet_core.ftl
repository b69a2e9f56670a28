# Core
core_similarity_original = Oryginał
core_similarity_very_high = Bardzo wysokie
core_similarity_high = Wysokie
core_similarity_medium = Średnie
core_similarity_small = Niskie
core_similarity_very_small = Bardzo niskie
core_similarity_minimal = Minimalne

core_cannot_open_dir = Nie można otworzyć folderu {$dir}, powód: {$reason}
core_cannot_read_entry_dir = Nie można odczytać wpisu w folderze {$dir}, powód: {$reason}
core_cannot_read_metadata_dir = Nie można odczytać metadanych w folderze {$dir}, powód: {$reason}
core_cannot_read_metadata_file = Nie można odczytać metadanych pliku {$file}, powód: {$reason}
core_file_modified_before_epoch = Plik {$name} wydaje się zmieniony przed epoką Uniksa
core_folder_modified_before_epoch = Folder {$name} wydaje się zmieniony przed epoką Uniksa
core_file_no_modification_date = Nie można pobrać daty modyfikacji pliku {$name}, powód: {$reason}
core_folder_no_modification_date = Nie można pobrać daty modyfikacji folderu {$name}, powód: {$reason}
core_unknown_directory_entry = Nieznany typ wpisu folderu „{ $path }”
core_invalid_symlink_infinite_recursion = Nieskończona rekurencja
core_invalid_symlink_non_existent_destination = Plik docelowy nie istnieje

core_cannot_start_scan_no_included_paths = Nie można rozpocząć skanowania, ponieważ nie ma dołączonych ścieżek
core_skip_exist_check_all_included_paths_nonexistent = Nie można rozpocząć skanowania, ponieważ żadna z dołączonych ścieżek nie istnieje
core_missing_no_chosen_included_path = Nie wybrano żadnej prawidłowej dołączonej ścieżki (wykluczone ścieżki mogły wykluczyć wszystkie dołączone)
core_reference_included_paths_same = Nie można rozpocząć skanowania: wszystkie prawidłowe dołączone ścieżki są też ścieżkami referencyjnymi; sprawdź lub wyłącz ścieżki referencyjne
core_path_must_exists = Podana ścieżka musi istnieć, pomijam { $path }
core_must_be_directory_or_file = Podana ścieżka musi wskazywać prawidłowy folder lub plik, pomijam { $path }
core_needs_allowed_extensions_limited_by_tool = Nie można rozpocząć skanowania: wykluczono wszystkie rozszerzenia tego narzędzia ({ $extensions })
core_needs_allowed_extensions = Nie można rozpocząć skanowania, ponieważ nie zostało żadne dozwolone rozszerzenie
core_excluded_paths_pointless_slash = Wykluczanie / nie ma sensu, bo żaden plik nie zostałby przeskanowany
core_paths_unable_to_get_device_id = Nie można pobrać identyfikatora urządzenia folderu { $path }
core_folder_does_not_exist = Folder „{ $path }” nie istnieje
core_path_not_directory = Ścieżka „{ $path }” nie jest folderem
core_test_error_for_folder = Błąd testowy dla folderu „{ $path }”
core_invalid_extension_contains_space = Rozszerzenie „{ $extension }” zawiera spację i zostanie pominięte
core_invalid_extension_contains_dot = Rozszerzenie „{ $extension }” zawiera kropkę i zostanie pominięte
core_needs_to_set_at_least_one_broken_option = Wybierz co najmniej jeden rodzaj uszkodzonych plików do sprawdzenia
core_needs_to_set_at_least_one_bad_name_option = Wybierz co najmniej jedną regułę błędnych nazw do sprawdzenia
core_no_similarity_method_selected = Wybierz co najmniej jedną metodę podobieństwa

core_cannot_create_or_open_cache_file = Nie można utworzyć ani otworzyć pliku pamięci podręcznej „{ $file }”, powód: { $reason }
core_failed_to_load_data_from_cache = Nie udało się wczytać danych z pliku pamięci podręcznej { $file }, powód: { $reason }
core_failed_to_load_data_from_json_cache = Nie udało się wczytać danych z pliku pamięci podręcznej JSON { $file }, powód: { $reason }
core_failed_to_write_data_to_cache = Nie można zapisać danych do pliku pamięci podręcznej „{ $file }”, powód: { $reason }
core_properly_saved_cache_entries = Poprawnie zapisano w pliku { $count } wpisów pamięci podręcznej.
core_cannot_create_config_folder = Nie można utworzyć folderu konfiguracji „{ $folder }”, powód: { $reason }
core_cannot_create_cache_folder = Nie można utworzyć folderu pamięci podręcznej „{ $folder }”, powód: { $reason }
core_cannot_set_config_cache_path = Nie można ustawić ścieżki konfiguracji i pamięci podręcznej – nie będą używane.

core_error_removing = Błąd podczas usuwania „{ $file }”: { $error }
core_error_moving_to_trash = Błąd podczas przenoszenia „{ $file }” do kosza: { $error }
core_not_directory_remove = Próba usunięcia folderu „{ $path }”, który nie jest folderem
core_cannot_read_directory = Nie można odczytać folderu „{ $path }”
core_cannot_read_entry_from_directory = Nie można odczytać wpisu z folderu „{ $path }”
core_folder_contains_file_inside = Folder „{ $folder }” zawiera plik „{ $entry }”

core_messages_limit_reached_characters = Komunikaty przekroczyły limit { $limit } znaków, resztę obcięto
core_messages_limit_reached_lines = Komunikaty przekroczyły limit { $limit } wierszy, resztę obcięto

core_unable_check_hash_of_file = Nie można sprawdzić skrótu pliku „{ $file }”, powód: { $reason }
core_error_checking_hash_of_file = Błąd podczas sprawdzania skrótu pliku „{ $file }”, powód: { $reason }
core_error_comparing_fingerprints = Błąd podczas porównywania odcisków, powód: { $reason }
core_unknown_exif_tag_group = Nieznana grupa znaczników EXIF „{ $group }”
core_image_zero_dimensions = Obraz ma zerową szerokość lub wysokość „{ $path }”
core_image_open_failed = Nie można otworzyć pliku obrazu „{ $path }”: { $reason }
core_image_too_large = Obraz jest za duży ({ $width }x{ $height }) – więcej niż obsługiwane { $max } pikseli

core_failed_to_spawn_command = Nie udało się uruchomić polecenia „{ $command }”, powód: { $reason }
core_failed_to_check_process_status = Nie udało się sprawdzić stanu polecenia „{ $command }”, powód: { $reason }
core_failed_to_wait_for_process = Nie udało się zaczekać na polecenie „{ $command }”, powód: { $reason }

core_video_file_does_not_exist = Plik wideo „{ $path }” nie istnieje
core_failed_to_read_video_properties = Nie udało się odczytać właściwości wideo „{ $file }”, powód: { $reason }
core_failed_to_get_video_metadata = Nie udało się pobrać metadanych wideo „{ $file }”, powód: { $reason }
core_failed_to_get_video_codec = Nie udało się pobrać kodeka wideo „{ $file }”
core_failed_to_get_video_duration = Nie udało się pobrać długości wideo „{ $file }”
core_failed_to_get_video_dimensions = Nie udało się pobrać wymiarów wideo „{ $file }”
core_video_width_exceeds_limit = Wideo „{ $file }” ma { $width } pikseli szerokości, więcej niż limit { $limit }
core_video_height_exceeds_limit = Wideo „{ $file }” ma { $height } pikseli wysokości, więcej niż limit { $limit }
core_unknown_codec = Nieznany kodek „{ $codec }”
core_invalid_video_optimizer_mode = Nieprawidłowy tryb optymalizacji wideo „{ $mode }”
core_failed_to_process_video = Nie udało się przetworzyć wideo „{ $file }”, powód: { $reason }
core_failed_to_optimize_video = Nie udało się zoptymalizować wideo „{ $file }”, powód: { $reason }
core_optimized_file_larger = Zoptymalizowany plik „{ $file }” ({ $new_size } bajtów) jest większy niż oryginał ({ $original_size } bajtów), oryginał zostaje zachowany
core_failed_to_get_metadata_of_optimized_file = Nie udało się pobrać metadanych zoptymalizowanego pliku „{ $file }”, powód: { $reason }
core_failed_to_replace_with_optimized = Nie udało się zastąpić „{ $file }” wersją zoptymalizowaną, powód: { $reason }
core_invalid_crop_rectangle = Nieprawidłowy prostokąt kadrowania: lewo { $left }, góra { $top }, prawo { $right }, dół { $bottom }
core_failed_to_crop_video = Nie udało się przyciąć wideo „{ $file }”, powód: { $reason }
core_failed_to_crop_video_file = Nie udało się zapisać przyciętego pliku wideo „{ $file }”, powód: { $reason }
core_cropped_video_not_created = Przycięty plik wideo „{ $file }” nie został utworzony
core_video_processing_stopped_by_user = Przetwarzanie wideo zostało zatrzymane przez użytkownika

core_failed_to_load_image_frame = Nie udało się wczytać obrazu klatki „{ $file }”, powód: { $reason }
core_failed_to_extract_frame = Nie udało się wyodrębnić klatki z wideo „{ $file }”, powód: { $reason }
core_failed_to_extract_frame_at_seek_time = Nie udało się wyodrębnić klatki wideo „{ $file }” w { $time } sekundzie, powód: { $reason }
core_failed_get_frame_at_timestamp = Nie udało się pobrać klatki wideo „{ $file }” w { $timestamp } sekundzie, powód: { $reason }
core_failed_get_frame_from_file = Nie udało się pobrać klatki z pliku „{ $file }”, powód: { $reason }
core_frame_dimensions_mismatch = Klatka wideo „{ $file }” ma { $actual_width }x{ $actual_height } zamiast { $expected_width }x{ $expected_height }
core_failed_to_save_thumbnail = Nie udało się zapisać miniatury „{ $file }”, powód: { $reason }
core_failed_to_generate_thumbnail = Nie udało się utworzyć miniatury „{ $file }”, powód: { $reason }
core_failed_to_generate_thumbnail_frames_different_dimensions = Nie udało się utworzyć miniatury „{ $file }”, klatki mają różne wymiary
core_thumbnail_generation_stopped_by_user = Tworzenie miniatur zostało zatrzymane przez użytkownika

core_ffmpeg_not_found = Nie znaleziono działającej instalacji FFmpeg
core_ffmpeg_not_found_windows = Upewnij się, że ffmpeg.exe i ffprobe.exe są w PATH lub w folderze programu
core_failed_to_execute_ffmpeg = Nie udało się uruchomić FFmpeg dla „{ $file }”, powód: { $reason }
core_ffmpeg_failed_with_status = FFmpeg zakończył się błędem dla „{ $file }” ze stanem { $status }

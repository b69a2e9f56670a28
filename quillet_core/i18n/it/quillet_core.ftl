# Core
core_similarity_original = Originale
core_similarity_very_high = Molto alta
core_similarity_high = Alta
core_similarity_medium = Media
core_similarity_small = Bassa
core_similarity_very_small = Molto bassa
core_similarity_minimal = Minima

core_cannot_open_dir = Impossibile aprire la cartella {$dir}, motivo: {$reason}
core_cannot_read_entry_dir = Impossibile leggere una voce nella cartella {$dir}, motivo: {$reason}
core_cannot_read_metadata_dir = Impossibile leggere i metadati nella cartella {$dir}, motivo: {$reason}
core_cannot_read_metadata_file = Impossibile leggere i metadati del file {$file}, motivo: {$reason}
core_file_modified_before_epoch = Il file {$name} sembra essere stato modificato prima dell’epoca Unix
core_folder_modified_before_epoch = La cartella {$name} sembra essere stata modificata prima dell’epoca Unix
core_file_no_modification_date = Impossibile ottenere la data di modifica del file {$name}, motivo: {$reason}
core_folder_no_modification_date = Impossibile ottenere la data di modifica della cartella {$name}, motivo: {$reason}
core_unknown_directory_entry = Tipo di voce di cartella sconosciuto «{ $path }»
core_invalid_symlink_infinite_recursion = Ricorsione infinita
core_invalid_symlink_non_existent_destination = Il file di destinazione non esiste

core_cannot_start_scan_no_included_paths = Impossibile avviare la scansione: non ci sono percorsi inclusi
core_skip_exist_check_all_included_paths_nonexistent = Impossibile avviare la scansione: nessuno dei percorsi inclusi esiste
core_missing_no_chosen_included_path = Non è stato scelto alcun percorso incluso valido (i percorsi esclusi potrebbero aver escluso tutti quelli inclusi)
core_reference_included_paths_same = Impossibile avviare la scansione: tutti i percorsi inclusi validi sono anche percorsi di riferimento; verificare o disattivare i percorsi di riferimento
core_path_must_exists = Il percorso indicato deve esistere, { $path } viene ignorato
core_must_be_directory_or_file = Il percorso indicato deve puntare a una cartella o a un file validi, { $path } viene ignorato
core_needs_allowed_extensions_limited_by_tool = Impossibile avviare la scansione: sono state escluse tutte le estensioni di questo strumento ({ $extensions })
core_needs_allowed_extensions = Impossibile avviare la scansione: non resta alcuna estensione consentita
core_excluded_paths_pointless_slash = Escludere / non ha senso, perché nessun file verrebbe analizzato
core_paths_unable_to_get_device_id = Impossibile ottenere l’identificativo del dispositivo della cartella { $path }
core_folder_does_not_exist = La cartella «{ $path }» non esiste
core_path_not_directory = Il percorso «{ $path }» non è una cartella
core_test_error_for_folder = Errore di prova per la cartella «{ $path }»
core_invalid_extension_contains_space = L’estensione «{ $extension }» contiene uno spazio e viene ignorata
core_invalid_extension_contains_dot = L’estensione «{ $extension }» contiene un punto e viene ignorata
core_needs_to_set_at_least_one_broken_option = Scegliere almeno un tipo di file danneggiato da controllare
core_needs_to_set_at_least_one_bad_name_option = Scegliere almeno una regola di nome errato da controllare
core_no_similarity_method_selected = Scegliere almeno un metodo di somiglianza

core_cannot_create_or_open_cache_file = Impossibile creare o aprire il file di cache «{ $file }», motivo: { $reason }
core_failed_to_load_data_from_cache = Caricamento dei dati dal file di cache { $file } non riuscito, motivo: { $reason }
core_failed_to_load_data_from_json_cache = Caricamento dei dati dal file di cache JSON { $file } non riuscito, motivo: { $reason }
core_failed_to_write_data_to_cache = Impossibile scrivere i dati nel file di cache «{ $file }», motivo: { $reason }
core_properly_saved_cache_entries = Salvate correttamente nel file { $count } voci di cache.
core_cannot_create_config_folder = Impossibile creare la cartella di configurazione «{ $folder }», motivo: { $reason }
core_cannot_create_cache_folder = Impossibile creare la cartella di cache «{ $folder }», motivo: { $reason }
core_cannot_set_config_cache_path = Impossibile impostare il percorso di configurazione e cache: non verranno usati.

core_error_removing = Errore durante la rimozione di «{ $file }»: { $error }
core_error_moving_to_trash = Errore durante lo spostamento di «{ $file }» nel cestino: { $error }
core_not_directory_remove = Tentativo di rimuovere la cartella «{ $path }», che non è una cartella
core_cannot_read_directory = Impossibile leggere la cartella «{ $path }»
core_cannot_read_entry_from_directory = Impossibile leggere una voce dalla cartella «{ $path }»
core_folder_contains_file_inside = La cartella «{ $folder }» contiene il file «{ $entry }»

core_messages_limit_reached_characters = I messaggi superano il limite di { $limit } caratteri, il resto è stato tagliato
core_messages_limit_reached_lines = I messaggi superano il limite di { $limit } righe, il resto è stato tagliato

core_unable_check_hash_of_file = Impossibile verificare l’hash del file «{ $file }», motivo: { $reason }
core_error_checking_hash_of_file = Errore durante la verifica dell’hash del file «{ $file }», motivo: { $reason }
core_error_comparing_fingerprints = Errore durante il confronto delle impronte, motivo: { $reason }
core_unknown_exif_tag_group = Gruppo di tag EXIF sconosciuto «{ $group }»
core_image_zero_dimensions = L’immagine ha larghezza o altezza zero «{ $path }»
core_image_open_failed = Impossibile aprire il file immagine «{ $path }»: { $reason }
core_image_too_large = L’immagine è troppo grande ({ $width }x{ $height }): più dei { $max } pixel supportati

core_failed_to_spawn_command = Impossibile avviare il comando «{ $command }», motivo: { $reason }
core_failed_to_check_process_status = Impossibile verificare lo stato del comando «{ $command }», motivo: { $reason }
core_failed_to_wait_for_process = Attesa del comando «{ $command }» non riuscita, motivo: { $reason }

core_video_file_does_not_exist = Il file video «{ $path }» non esiste
core_failed_to_read_video_properties = Impossibile leggere le proprietà del video «{ $file }», motivo: { $reason }
core_failed_to_get_video_metadata = Impossibile ottenere i metadati del video «{ $file }», motivo: { $reason }
core_failed_to_get_video_codec = Impossibile ottenere il codec del video «{ $file }»
core_failed_to_get_video_duration = Impossibile ottenere la durata del video «{ $file }»
core_failed_to_get_video_dimensions = Impossibile ottenere le dimensioni del video «{ $file }»
core_video_width_exceeds_limit = Il video «{ $file }» è largo { $width } pixel, più del limite di { $limit }
core_video_height_exceeds_limit = Il video «{ $file }» è alto { $height } pixel, più del limite di { $limit }
core_unknown_codec = Codec sconosciuto «{ $codec }»
core_invalid_video_optimizer_mode = Modalità di ottimizzazione video non valida «{ $mode }»
core_failed_to_process_video = Elaborazione del video «{ $file }» non riuscita, motivo: { $reason }
core_failed_to_optimize_video = Ottimizzazione del video «{ $file }» non riuscita, motivo: { $reason }
core_optimized_file_larger = Il file ottimizzato «{ $file }» ({ $new_size } byte) è più grande dell’originale ({ $original_size } byte), l’originale viene mantenuto
core_failed_to_get_metadata_of_optimized_file = Impossibile ottenere i metadati del file ottimizzato «{ $file }», motivo: { $reason }
core_failed_to_replace_with_optimized = Impossibile sostituire «{ $file }» con la versione ottimizzata, motivo: { $reason }
core_invalid_crop_rectangle = Rettangolo di ritaglio non valido: sinistra { $left }, alto { $top }, destra { $right }, basso { $bottom }
core_failed_to_crop_video = Ritaglio del video «{ $file }» non riuscito, motivo: { $reason }
core_failed_to_crop_video_file = Impossibile scrivere il file video ritagliato «{ $file }», motivo: { $reason }
core_cropped_video_not_created = Il file video ritagliato «{ $file }» non è stato creato
core_video_processing_stopped_by_user = L’elaborazione video è stata interrotta dall’utente

core_failed_to_load_image_frame = Impossibile caricare l’immagine del fotogramma «{ $file }», motivo: { $reason }
core_failed_to_extract_frame = Impossibile estrarre un fotogramma dal video «{ $file }», motivo: { $reason }
core_failed_to_extract_frame_at_seek_time = Impossibile estrarre il fotogramma del video «{ $file }» a { $time } secondi, motivo: { $reason }
core_failed_get_frame_at_timestamp = Impossibile ottenere il fotogramma del video «{ $file }» a { $timestamp } secondi, motivo: { $reason }
core_failed_get_frame_from_file = Impossibile ottenere un fotogramma dal file «{ $file }», motivo: { $reason }
core_frame_dimensions_mismatch = Un fotogramma del video «{ $file }» misura { $actual_width }x{ $actual_height } invece di { $expected_width }x{ $expected_height }
core_failed_to_save_thumbnail = Impossibile salvare la miniatura «{ $file }», motivo: { $reason }
core_failed_to_generate_thumbnail = Impossibile creare la miniatura di «{ $file }», motivo: { $reason }
core_failed_to_generate_thumbnail_frames_different_dimensions = Impossibile creare la miniatura di «{ $file }», i suoi fotogrammi hanno dimensioni diverse
core_thumbnail_generation_stopped_by_user = La creazione delle miniature è stata interrotta dall’utente

core_ffmpeg_not_found = Nessuna installazione funzionante di FFmpeg trovata
core_ffmpeg_not_found_windows = Assicurarsi che ffmpeg.exe e ffprobe.exe siano nel PATH o nella cartella del programma
core_failed_to_execute_ffmpeg = Impossibile eseguire FFmpeg su «{ $file }», motivo: { $reason }
core_ffmpeg_failed_with_status = FFmpeg non è riuscito su «{ $file }» con lo stato { $status }
